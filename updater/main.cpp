// Lumora-更新, the updater: replaces the batch edition beside it with the newest build.

#include <QApplication>

#include "platform/desktop/program_site.h"
#include "platform/desktop/qt_translations.h"
#include "platform/desktop/run_directory.h"
#include "platform/program_version.h"
#include "updater/updater_automation.h"
#include "updater/updater_window.h"

int main(int argc, char** argv) {
    if (lumora::printVersionIfAsked(argc, argv, "Lumora-更新"))
        return 0;
    QApplication app(argc, argv);
    lumora::installQtTranslations();
    // The batch edition it replaces lies beside the updater's file, wherever it was started from
    // and wherever the library lives.
    const lumora::ProgramSite site = lumora::startProgramSite();
    const lumora::ByteText runDirectory = lumora::enterProgramDirectory();
    lumora::SiteProfile profile(site.settings.hosts);
    const auto automation = lumora::automateUpdaterIfAsked(profile);  // test-only, null otherwise
    // Only the build's own key: nothing at run time chooses which signatures count.
    lumora::UpdaterWindow window(runDirectory, profile, lumora::buildPublicKey(),
                                 [](int code) { QCoreApplication::exit(code); });
    window.show();
    return app.exec();
}
