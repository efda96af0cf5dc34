// A whole harvest of three listing pages against the demo site, beside a plain sequential
// download of exactly the URLs the harvest requested, at a site without latency and at one that
// answers every request 20 ms late. The harvest runs with one transfer at a time (the strict
// sequence) and with four in flight. The whole-archive check's cost: the harvest at 0 ms latency
// with and without it, and the presence test of 400 present novels with and without it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include "harvest/archive_keeping.h"
#include "harvest/harvest_run.h"
#include "harvest/novel_step.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/http.h"
#include "tests/support/quiet_harvest_view.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/archive_bytes.h"
#include "tools/demo-site/demo_site.h"

namespace {

using namespace lumora;

// Milliseconds that reading every archive of the folder whole takes: the check's own share.
double checkMilliseconds(const ByteText& folder) {
    std::vector<ByteData> archives;
    for (const ByteText& name : listFiles(folder, ByteText("*.rar")))
        archives.push_back(readFile(folder + ByteText("/") + name));
    const auto started = std::chrono::steady_clock::now();
    for (const ByteData& archive : archives)
        benchmark::DoNotOptimize(isWholeArchive(archive));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
        .count();
}

// Harvests three pages of the first finished category into a fresh run directory; checkMs,
// when given, gets what checking the stored archives costs.
std::vector<std::string> harvestOnce(demo::DemoSite& demo, int maxTransfers,
                                     double* checkMs = nullptr) {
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
    fixture::QuietHarvestView view(3);
    demo.clearServedPaths();
    harvestCategory(run, view);
    if (checkMs)
        *checkMs =
            checkMilliseconds(layout.archiveDir(run.settings.kind, run.settings.category.name));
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

// Arguments: transfers in flight, whether every archive is checked whole (1) or not (0); the
// site answers at once, where the check weighs most.
void BM_HarvestWholeArchiveCheck(benchmark::State& state) {
    demo::DemoSite demo;
    demo.start(0);
    const int maxTransfers = static_cast<int>(state.range(0));
    std::optional<ScopedValue<bool>> unchecked;
    if (state.range(1) == 0)
        unchecked.emplace(test_hooks::skipWholeArchiveCheck());
    size_t requests = harvestOnce(demo, maxTransfers).size();  // covers drawn once, untimed
    for (auto _ : state)
        requests = harvestOnce(demo, maxTransfers).size();
    state.counters["requests"] = static_cast<double>(requests);
    // Outside the timed runs: the time the check itself takes for one harvest's archives.
    double checkMs = 0;
    harvestOnce(demo, maxTransfers, &checkMs);
    state.counters["check_ms"] = checkMs;
}
BENCHMARK(BM_HarvestWholeArchiveCheck)
    ->ArgNames({"transfers", "check"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->UseRealTime();

// The presence test of a category of 400 present novels: the demo catalogue's first 400
// archives above the threshold, in one folder. Argument: whether the check runs (1) or only the
// size decides (0).
void BM_PresenceOf400Novels(benchmark::State& state) {
    const fixture::TemporaryDirectory dir;
    const demo::Catalogue catalogue;
    std::vector<ByteText> paths;
    size_t bytes = 0;
    for (const demo::NovelEntry& novel : catalogue.novels()) {
        if (novel.archiveSize <= kFinishedArchivePresent)
            continue;
        paths.push_back(ByteText(dir.native(std::to_string(paths.size()) + ".rar")));
        const ByteData archive = demo::archiveBytes(novel, catalogue.seed());
        bytes += archive.size();
        (void)writeFile(paths.back(), archive);
        if (paths.size() == 400)
            break;
    }
    std::optional<ScopedValue<bool>> unchecked;
    if (state.range(0) == 0)
        unchecked.emplace(test_hooks::skipWholeArchiveCheck());
    int present = 0;
    for (auto _ : state) {
        present = 0;
        for (const ByteText& path : paths)
            present += archivePresent(CategoryKind::finished, true, path);
    }
    state.counters["present"] = present;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PresenceOf400Novels)
    ->ArgName("check")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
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
