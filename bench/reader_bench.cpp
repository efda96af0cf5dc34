// Opening a 10 MB novel (about 5 million characters, GBK, in a RAR archive in the library) in
// the reader: the text taken from the archive, decoded and cut into chapters, and the reader
// window shown with its first chapter, on the offscreen platform.
//
//   build/bench/reader_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "library/novel_text.h"
#include "platform/files.h"
#include "tools/demo-site/rar_writer.h"
#include "widgets/reader_window.h"

namespace lumora {
namespace {

// 1000 chapters of 2500 two-byte characters in paragraphs of 50: 10 MB of GBK text.
ByteData tenMegabyteNovel() {
    // The paragraph is encoded to GBK once and reused for every line of every chapter; each copy
    // is followed by a CRLF.
    const std::string paragraph =
        gbk("　　风从北方来，吹过山岗与河流，带着远方的消息，落在少年的肩头。他抬头望向天边的云，云"
            "也望着他，像一位老朋友那样久久不语。")
            .str();
    std::string text;
    // Each chapter stops at the first paragraph that reaches its mark, so the text ends a little
    // past 10,000,000 bytes; the reserve keeps the loop from reallocating.
    text.reserve(10'600'000);
    for (int chapter = 1; chapter <= 1000; ++chapter) {
        text += gbk("第" + std::to_string(chapter) + "章 北风").str() + "\r\n";
        // The mark is cumulative: chapter 1 fills to at least 10,000 bytes and chapter 1000 to at
        // least 10,000,000, so one chapter's overshoot never shifts the later ones.
        while (text.size() < static_cast<size_t>(chapter) * 10'000'000 / 1000)
            text += paragraph + "\r\n";
    }
    return text;
}

// A library holding one novel under a temporary folder per process: the text stored in a RAR
// archive, with its raw bytes kept for the counters.
struct BenchLibrary {
    BenchLibrary() {
        root = std::filesystem::temp_directory_path() /
               ("lumora-reader-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "archive");
        textBytes = tenMegabyteNovel();
        novel.kind = CategoryKind::finished;
        novel.category = ByteText("archive");
        novel.title = gbk("十兆");
        novel.archive = joinPath(ByteText(root.string()), gbk("archive/十兆.rar"));
        (void)writeFile(novel.archive,
                        demo::writeStoredRar(demo::RarVersion::rar5, {{"十兆.txt", textBytes}}));
    }
    ~BenchLibrary() { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    ByteData textBytes;
    NovelPlace novel;
};

// Built on first use by either benchmark, so the text and archive are made once; the destructor
// removes the folder at program exit.
BenchLibrary& library() {
    static BenchLibrary instance;
    return instance;
}

void BM_NovelTextFromArchive(benchmark::State& state) {
    NovelText novel;
    for (auto _ : state) {
        novel = readNovelText(library().novel.archive);
        benchmark::DoNotOptimize(novel.chapters.data());
    }
    // Half the byte count, an approximation, since the line breaks and the chapter numbers are one
    // byte each.
    state.counters["characters"] = static_cast<double>(library().textBytes.size() / 2);
    state.counters["chapters"] = static_cast<double>(novel.chapters.size());
}
BENCHMARK(BM_NovelTextFromArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReaderShowsFirstChapter(benchmark::State& state) {
    const LibraryLayout layout(ByteText(library().root.string()));
    for (auto _ : state) {
        // A new window each iteration, so the time covers reading the archive, decoding, cutting
        // chapters and showing the first one.
        auto* window = new ReaderWindow(layout, library().novel);
        window->show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window->findChild<QPlainTextEdit*>()->document()->blockCount());
        // Deleting the window is kept out of the timing.
        state.PauseTiming();
        delete window;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReaderShowsFirstChapter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lumora

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
