// The harvest beside curl's own parallel download of exactly the URLs the harvest requests, at a
// demo site that charges a network's round trip (a new connection one more), and what a second
// harvest of an unchanged ongoing category transfers against the first.
//
//   side_by_side_bench [PAIRS] [TRANSFERS] [PAGES] [RTT_MS...]
//
// defaults: 5 pairs, 4 transfers, 3 pages, round trips 0 20 50. For each round trip it times
// PAIRS harvests of PAGES listing pages of the first finished category into fresh folders and,
// each right after its harvest, `curl --parallel --parallel-max TRANSFERS` fetching the URL list
// of the warm-up harvest, and prints the medians, their ratio and the harvest's bound: requests /
// TRANSFERS round trips plus the harvest's own time at no round trip (its transfer time).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harvest/harvest_run.h"
#include "platform/files.h"
#include "tests/support/quiet_harvest_view.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/demo_site.h"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One harvest of the category into runDir (created when missing); seconds it took.
double harvestInto(demo::DemoSite& site, const std::string& runDir, CategoryKind kind,
                   int transfers, int pages) {
    const SiteProfile profile = site.profile();
    const LibraryLayout layout{ByteText(runDir)};
    (void)createDirectory(ByteText(runDir));
    setUpLibrary(layout, profile);
    HarvestCounters counters;
    HarvestContext run{profile, layout, {kind, profile.category(kind, 0)}, counters, {transfers}};
    fixture::QuietHarvestView view(pages);
    const auto started = Clock::now();
    harvestCategory(run, view);
    return secondsSince(started);
}

// curl fetching every URL of the list, TRANSFERS at a time, each body to /dev/null.
double curlParallel(const std::string& configFile, int transfers) {
    const std::string command = "curl --parallel --parallel-max " + std::to_string(transfers) +
                                " --silent --config " + configFile + " 2>/dev/null";
    const auto started = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "curl failed: %s\n", command.c_str());
    return secondsSince(started);
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 5;
    const int transfers = argc > 2 ? std::atoi(argv[2]) : 4;
    const int pages = argc > 3 ? std::atoi(argv[3]) : 3;
    std::vector<int> rtts;
    for (int i = 4; i < argc; ++i)
        rtts.push_back(std::atoi(argv[i]));
    if (rtts.empty())
        rtts = {0, 20, 50};

    const fixture::TemporaryDirectory scratch;
    demo::DemoSite site;
    if (site.start(0) < 0)
        return 1;
    // The warm-up draws the covers once and gives the harvest's own URL list.
    site.clearServedPaths();
    harvestInto(site, scratch.native("warm"), CategoryKind::finished, transfers, pages);
    const std::vector<std::string> paths = site.servedPaths();
    const std::string config = scratch.native("urls.curl");
    {
        std::ofstream out(config);
        for (const std::string& path : paths)
            out << "url = \"http://" << site.address() << path << "\"\noutput = \"/dev/null\"\n";
    }

    std::printf("%zu requests, %d transfers, %d pages, %d pairs (medians)\n", paths.size(),
                transfers, pages, pairs);
    std::printf("%8s %12s %12s %8s %12s %12s\n", "rtt_ms", "harvest_s", "curl_s", "ratio",
                "bound_s", "vs_bound");
    double transferTime = 0;
    int run = 0;
    for (const int rtt : rtts) {
        site.setRoundTrip(rtt);
        std::vector<double> harvests, curls, ratios;
        for (int pair = 0; pair < pairs; ++pair) {
            const std::string dir = scratch.native("run" + std::to_string(run++));
            const double harvest = harvestInto(site, dir, CategoryKind::finished, transfers, pages);
            const double curl = curlParallel(config, transfers);
            harvests.push_back(harvest);
            curls.push_back(curl);
            ratios.push_back(harvest / curl);
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
        if (rtt == 0)
            transferTime = median(harvests);
        const double bound =
            static_cast<double>(paths.size()) / transfers * rtt / 1000.0 + transferTime;
        std::printf("%8d %12.3f %12.3f %8.2f %12.3f %12.2f\n", rtt, median(harvests), median(curls),
                    median(ratios), bound, median(harvests) / bound);
    }

    // A second harvest of an unchanged ongoing category, overwrite on, into the same folder.
    site.setRoundTrip(0);
    const std::string library = scratch.native("ongoing");
    const std::uint64_t before = site.bodyBytesSent();
    harvestInto(site, library, CategoryKind::ongoing, transfers, pages);
    const std::uint64_t first = site.bodyBytesSent() - before;
    harvestInto(site, library, CategoryKind::ongoing, transfers, pages);
    const std::uint64_t second = site.bodyBytesSent() - before - first;
    std::printf("ongoing category again: first %llu bytes, second %llu bytes (%.2f%%)\n",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(second),
                100.0 * static_cast<double>(second) / static_cast<double>(first));
    return 0;
}
