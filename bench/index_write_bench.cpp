// What recording a title in the library index costs as the index grows: the 1st, 10,000th and
// 100,000th write, and 20 new titles recorded into a 50 MB index (647,000 titles) beside 20
// recorded into an empty one. The one-time parse of the big index is reported on its own.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/byte_text.h"
#include "core/gbk.h"
#include "core/library_layout.h"
#include "platform/ini_file.h"
#include "tests/support/temporary_directory.h"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

// Titles of 3 to 12 characters drawn from common characters (the site's titles are mostly 4 to
// 8); every title is new to the set it is drawn for.
class TitleSource {
public:
    TitleSource() {
        const ByteText pool =
            gbk("斗破苍穹武动乾坤大主宰完美世界遮天神墓长生界凡人修仙传仙逆求魔我欲封天一念永恒"
                "星辰变盘龙吞噬星空雪鹰领主莽荒纪飞剑问道剑来雪中悍刀行庆余年赘婿将夜择天记龙族"
                "诡秘之主全职高手琅琊榜鬼吹灯盗墓笔记花千骨甄嬛传斗罗大陆绝世唐门光之子天火大道"
                "道君牧神记沧元图万古神帝圣墟元尊伏天氏帝霸牧龙师超神机械师大王饶命修真聊天群"
                "夜的命名术深空彼岸明克街宿命之环灵境行者赤心巡天我的师兄实在太稳健了");
        for (size_t i = 0; i + 1 < pool.bytes().size(); i += 2)
            characters_.emplace_back(pool.bytes().substr(i, 2));
    }

    ByteText next() {
        for (;;) {
            const int length = 3 + static_cast<int>(draw() % 10);
            std::string title;
            for (int i = 0; i < length; ++i)
                title += characters_[draw() % characters_.size()];
            if (used_.insert(title).second)
                return ByteText(title);
        }
    }

private:
    std::uint32_t draw() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 8;
    }

    std::vector<std::string> characters_;
    std::unordered_set<std::string> used_;
    std::uint32_t state_ = 1;
};

struct Library {
    fixture::TemporaryDirectory runDir;
    LibraryLayout layout{gbk(runDir.path())};
    ByteText index = layout.libraryIndex();
    std::string indexPath = runDir.native("小说/ini/小说.ini");
    TitleSource titles;

    Library() { std::filesystem::create_directories(runDir.native("小说/ini")); }

    ByteText archiveOf(const ByteText& title) const {
        return layout.archive(CategoryKind::finished, gbk("玄幻小说"), title);
    }
    // Writes an index of `count` titles as the harvest would have left it, in one go.
    void fill(int count) {
        std::string content = gbk("[小说]\r\n").str();
        for (int i = 0; i < count; ++i) {
            const ByteText title = titles.next();
            content += title.str() + "=" + archiveOf(title).str() + "\r\n";
        }
        std::ofstream(indexPath, std::ios::binary) << content;
    }
    // Parses the index into the cache; the time it took, and the processor time it used (the
    // machine may be shared).
    double firstRead(double* cpuSeconds = nullptr) {
        const double cpuStart = cpuTime();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(iniRead(index, LibraryLayout::indexSection(), gbk("无此书")));
        if (cpuSeconds)
            *cpuSeconds = cpuTime() - cpuStart;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    static double cpuTime() {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
    }
    double record(const ByteText& title) {
        const ByteText archive = archiveOf(title);
        const auto start = Clock::now();
        const bool written = iniWrite(index, LibraryLayout::indexSection(), title, archive);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!written)
            std::fprintf(stderr, "index write failed\n");
        return seconds;
    }
};

// The n-th write: the index holds n - 1 titles, parsed once before timing. For n = 1 the index
// does not exist and each write creates it.
void BM_NthIndexWrite(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Library library;
    if (n > 1) {
        library.fill(n - 1);
        library.firstRead();
    }
    for (auto _ : state) {
        if (n == 1) {
            std::filesystem::remove(library.indexPath);
            library.firstRead();  // the cache learns that the index is gone, as a run would
        }
        const ByteText title = library.titles.next();
        state.SetIterationTime(library.record(title));
    }
    state.counters["index_kb"] = std::filesystem::file_size(library.indexPath) / 1024.0;
}
BENCHMARK(BM_NthIndexWrite)
    ->Arg(1)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Twenty new titles recorded into an index of `titles` titles (0: no index yet), timed together.
// The index is parsed once before the first batch; that parse is reported as first_read_ms.
void BM_TwentyNewTitles(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Library library;
    double parse = 0, parseCpu = 0;
    long parseKb = 0;
    if (count > 0) {
        library.fill(count);
        const long before = residentKb();
        parse = library.firstRead(&parseCpu);
        parseKb = residentKb() - before;
    }
    const auto indexBytes = count > 0 ? std::filesystem::file_size(library.indexPath) : 0;
    for (auto _ : state) {
        if (count == 0) {
            std::filesystem::remove(library.indexPath);
            library.firstRead();
        }
        std::vector<ByteText> titles;
        for (int i = 0; i < 20; ++i)
            titles.push_back(library.titles.next());
        double seconds = 0;
        for (const ByteText& title : titles)
            seconds += library.record(title);
        state.SetIterationTime(seconds);
    }
    state.counters["index_mb"] = indexBytes / 1048576.0;
    state.counters["first_read_ms"] = parse * 1000;
    state.counters["first_read_cpu_ms"] = parseCpu * 1000;
    state.counters["parse_rss_mb"] = parseKb / 1024.0;
}
BENCHMARK(BM_TwentyNewTitles)
    ->Arg(0)
    ->Arg(647000)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
