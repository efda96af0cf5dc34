// Lumora-更新, the updater: replaces the batch edition beside it with the newest build.

#include <QApplication>

#include "platform/desktop/program_site.h"
#include "platform/desktop/run_directory.h"
#include "updater/updater_automation.h"
#include "updater/updater_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The batch edition it replaces lies beside the updater's file, wherever it was started from
    // and wherever the library lives.
    const lumora::ProgramSite site = lumora::startProgramSite();
    lumora::enterRunDirectory();
    const lumora::ByteText runDirectory = lumora::programDirectory();
    lumora::SiteProfile profile(site.settings.hosts);
    const auto automation = lumora::automateUpdaterIfAsked(profile);  // test-only, null otherwise
    lumora::UpdaterWindow window(runDirectory, profile,
                                 [](int code) { QCoreApplication::exit(code); });
    window.show();
    return app.exec();
}
