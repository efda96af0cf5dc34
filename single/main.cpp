// Lumora-单本版, the single-book edition.

#include <QApplication>
#include <QTimer>

#include "core/library_layout.h"
#include "core/site_profile.h"
#include "platform/desktop/off_thread.h"
#include "platform/desktop/program_site.h"
#include "platform/desktop/qt_translations.h"
#include "platform/desktop/run_directory.h"
#include "platform/desktop/termination.h"
#include "platform/program_version.h"
#include "single/main_window.h"

int main(int argc, char** argv) {
    if (lumora::printVersionIfAsked(argc, argv, "Lumora-单本版"))
        return 0;
    QApplication app(argc, argv);
    lumora::installQtTranslations();
    lumora::readArchivesOffWindowThread();
    const lumora::ProgramSite site = lumora::startProgramSite();
    const auto runDirectory = lumora::enterRunDirectory();
    if (!runDirectory)
        return 1;  // the box has said why
    lumora::endOnTerminationRequest(lumora::LibraryLayout(*runDirectory).cacheDir());
    // The window deletes itself when it is closed, and the program ends with it.
    auto* window = new lumora::SingleBookWindow(
        *runDirectory, lumora::SiteProfile(site.settings.hosts), site.settings.network.transfers);
    window->show();
    // The first page is shown from the event loop, so that a close during it ends the program.
    QTimer::singleShot(0, window, &lumora::SingleBookWindow::start);
    return app.exec();
}
