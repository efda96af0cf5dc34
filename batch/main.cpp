// Lumora, the batch edition.
//
// Options: --transfers N sets how many transfers a harvest keeps in flight (1 fetches strictly
// one after another); without it the environment variable LUMORA_TRANSFERS does, else the site
// settings (site.ini), else 4.

#include <QApplication>
#include <optional>

#include "batch/batch_app.h"
#include "batch/update_automation.h"
#include "core/library_layout.h"
#include "platform/desktop/off_thread.h"
#include "platform/desktop/program_site.h"
#include "platform/desktop/qt_translations.h"
#include "platform/desktop/run_directory.h"
#include "platform/desktop/termination.h"
#include "platform/program_version.h"

namespace {

// A whole number from 1 to 64, or nothing.
std::optional<int> transfersValue(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 64)
        return std::nullopt;
    return value;
}

int transfersSetting(const QStringList& arguments, int siteSetting) {
    const qsizetype option = arguments.indexOf(QStringLiteral("--transfers"));
    if (option >= 0 && option + 1 < arguments.size()) {
        if (const auto value = transfersValue(arguments[option + 1]))
            return *value;
    }
    if (const auto value = transfersValue(qEnvironmentVariable("LUMORA_TRANSFERS")))
        return *value;
    return siteSetting;
}

}  // namespace

int main(int argc, char** argv) {
    if (lumora::printVersionIfAsked(argc, argv, "Lumora"))
        return 0;
    QApplication app(argc, argv);
    lumora::installQtTranslations();
    lumora::readArchivesOffWindowThread();
    // The hidden main window stays while the update check and the chooser run.
    app.setQuitOnLastWindowClosed(false);
    const lumora::ProgramSite site = lumora::startProgramSite();
    lumora::ProgramState state;
    state.profile = lumora::SiteProfile(site.settings.hosts);
    const auto runDirectory = lumora::enterRunDirectory();
    if (!runDirectory)
        return 1;  // the box has said why
    state.runDirectory = *runDirectory;
    state.maxTransfers =
        transfersSetting(QCoreApplication::arguments(), site.settings.network.transfers);
    state.endProgram = [](int code) { QCoreApplication::exit(code); };
    lumora::endOnTerminationRequest(lumora::LibraryLayout(state.runDirectory).cacheDir());
    const auto automation = lumora::automateUpdateIfAsked(state);  // test-only, null otherwise
    lumora::BatchApp batch(state);
    batch.start();
    return app.exec();
}
