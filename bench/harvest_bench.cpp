// A whole harvest of three listing pages against the demo site, beside a plain sequential
// download of exactly the URLs the harvest requested, at a site without latency and at one that
// answers every request 20 ms late. The harvest runs with one transfer at a time (the strict
// sequence) and with four in flight.

#include <benchmark/benchmark.h>

#include "harvest/harvest_run.h"
#include "platform/http.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/demo_site.h"

namespace {

using namespace lumora;

class QuietView : public HarvestView {
public:
    ByteText pageBox;
    ByteText pageBoxText() const override { return pageBox; }
    void setPageBoxText(const ByteText& text) override { pageBox = text; }
    void setProgressText(const ByteText&) override {}
    void pause(int) override {}
};

// Harvests three pages of the first finished category into a fresh run directory.
std::vector<std::string> harvestOnce(demo::DemoSite& demo, int maxTransfers) {
    const fixture::TemporaryDirectory runDir;
    const SiteProfile profile = demo.profile();
    const LibraryLayout layout{ByteText(runDir.path())};
    setUpLibrary(layout, profile);
    HarvestCounters counters;
    HarvestContext run{profile,
                       layout,
                       {CategoryKind::finished, profile.category(CategoryKind::finished, 0)},
                       counters,
                       {maxTransfers}};
    QuietView view;
    view.pageBox = ByteText("3");
    demo.clearServedPaths();
    harvestCategory(run, view);
    return demo.servedPaths();
}

// Arguments: latency in milliseconds, transfers in flight.
void BM_Harvest(benchmark::State& state) {
    demo::DemoSite demo;
    demo.start(0);
    const int maxTransfers = static_cast<int>(state.range(1));
    size_t requests = harvestOnce(demo, maxTransfers).size();  // covers drawn once, untimed
    demo.setLatency(static_cast<int>(state.range(0)));
    for (auto _ : state)
        requests = harvestOnce(demo, maxTransfers).size();
    state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_Harvest)
    ->ArgNames({"latency", "transfers"})
    ->Args({0, 1})
    ->Args({0, 4})
    ->Args({20, 1})
    ->Args({20, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// Argument: latency in milliseconds.
void BM_PlainDownloadOfTheSameUrls(benchmark::State& state) {
    demo::DemoSite demo;
    demo.start(0);
    const std::vector<std::string> paths = harvestOnce(demo, 1);
    demo.setLatency(static_cast<int>(state.range(0)));
    const std::string base = "http://" + demo.address();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const std::string& path : paths)
            bytes += httpGet(ByteText(base + path)).size();
    }
    state.counters["requests"] = static_cast<double>(paths.size());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PlainDownloadOfTheSameUrls)
    ->ArgName("latency")
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
