// The single-book edition's page show from a cached listing page, against the demo site with a
// latency on every answer: its 20 covers one after another, and with several transfers in
// flight. Prints the median time of each and their ratio.
//
//   page_show_bench [latency-ms] [shows] [transfers]     (defaults 20, 7, 4)

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "single/main_window.h"
#include "tools/demo-site/demo_site.h"

namespace {

double medianShowMs(lumora::demo::DemoSite& site, int maxTransfers, int shows,
                    const std::string& runDirectory) {
    auto* window =
        new lumora::SingleBookWindow(lumora::ByteText(runDirectory), site.profile(), maxTransfers);
    window->show();
    window->start();  // fetches the listing page into the cache
    auto* jump = window->findChild<QPushButton*>(QStringLiteral("按钮1"));
    std::vector<double> times;
    for (int i = 0; i < shows; ++i) {
        const auto start = std::chrono::steady_clock::now();
        jump->click();  // shows the cached page again, asking for its 20 covers
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    window->close();
    QApplication::processEvents();
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int latency = argc > 1 ? std::atoi(argv[1]) : 20;
    const int shows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const int transfers = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;

    lumora::demo::DemoSite site;
    if (site.start(0) < 0) {
        std::fputs("page_show_bench: the demo site cannot listen\n", stderr);
        return 1;
    }
    site.setLatency(latency);
    const auto runDirectory =
        std::filesystem::temp_directory_path() / ("lumora-page-show-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runDirectory);

    const double sequential = medianShowMs(site, 1, shows, runDirectory.string());
    const double parallel = medianShowMs(site, transfers, shows, runDirectory.string());
    std::filesystem::remove_all(runDirectory);
    std::printf(
        "page show of 20 novels from a cached listing page, latency %d ms, median of %d:\n"
        "  covers one after another: %.1f ms\n"
        "  %d transfers in flight:    %.1f ms\n"
        "  ratio: %.2fx\n",
        latency, shows, sequential, transfers, parallel, parallel / sequential);
    return 0;
}
