// Lumora-单本版, the single-book edition.

#include <QApplication>
#include <QTimer>

#include "core/site_profile.h"
#include "platform/desktop/program_site.h"
#include "platform/desktop/run_directory.h"
#include "single/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const lumora::ProgramSite site = lumora::startProgramSite();
    const lumora::ByteText runDirectory = lumora::enterRunDirectory();
    // The window deletes itself when it is closed, and the program ends with it.
    auto* window = new lumora::SingleBookWindow(
        runDirectory, lumora::SiteProfile(site.settings.hosts), site.settings.network.transfers);
    window->show();
    // The first page is shown from the event loop, so that a close during it ends the program.
    QTimer::singleShot(0, window, &lumora::SingleBookWindow::start);
    return app.exec();
}
