// Every demo novel of two categories, harvested by lumora-harvest from the demo site and
// exported as an EPUB book: each book passes epubcheck without an error or a warning, and its
// chapters are the headings the demo site wrote into the novel's text.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "library/epub_export.h"
#include "library/novel_text.h"
#include "platform/files.h"
#include "terminal/harvest_options.h"
#include "tests/library/epubcheck_run.h"
#include "tests/support/temporary_directory.h"
#include "tests/terminal/child_program.h"
#include "tools/demo-site/archive_bytes.h"
#include "tools/demo-site/demo_site.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// The category of the kind with the fewest novels and no pages of hard cases after its own.
const demo::CategoryListing& smallestCategory(const demo::Catalogue& catalogue, CategoryKind kind) {
    const auto& listings = catalogue.categories(kind);
    const demo::CategoryListing* smallest = nullptr;
    for (const demo::CategoryListing& listing : listings) {
        // Strict "less than" keeps the first of equal totals; a listing with extra pages is
        // skipped however small, e.g. totals 30, 25 (extra pages 1) and 28 choose 28.
        if (listing.extraPages == 0 && (!smallest || listing.total < smallest->total))
            smallest = &listing;
    }
    return *smallest;
}

// An exported EPUB's path and the novel's UTF-8 title, which labels any epubcheck failure.
struct Book {
    std::string file;
    std::string title;
};

TEST(EpubOfDemoNovels, EveryNovelOfTwoCategoriesPassesEpubcheckWithTheSitesChapters) {
    fixture::TemporaryDirectory temp;
    demo::DemoSite site;
    // The test stops at once if the demo site does not start.
    ASSERT_GT(site.start(0), 0);
    const std::string library = temp.native("library");
    const LibraryLayout layout(gbk(library));

    std::vector<Book> books;
    for (const CategoryKind kind : {CategoryKind::finished, CategoryKind::ongoing}) {
        const demo::CategoryListing& listing = smallestCategory(site.catalogue(), kind);
        const ByteText category = site.profile().category(kind, listing.index).name;
        SCOPED_TRACE(gbkToUtf8Lenient(category.bytes()));
        // The category is passed by number, counted from 1, and XDG_DATA_HOME points into the
        // temporary directory so the harvest never touches the data folder of whoever runs the
        // tests.
        fixture::ChildProgram harvest(
            LUMORA_HARVEST,
            {"--kind", kind == CategoryKind::finished ? "finished" : "ongoing", "--category",
             std::to_string(listing.index + 1), "--pages", std::to_string(listing.pageCount()),
             "--library", library, "--site", site.address()},
            temp.native("harvest"), {{"XDG_DATA_HOME", temp.native("data")}});
        // On any other status the harvest's standard error is printed with the failure.
        ASSERT_EQ(harvest.wait(600s), kExitStored) << harvest.errors();

        int exported = 0;
        for (int page = 1; page <= listing.pageCount(); ++page) {
            for (const demo::NovelEntry& entry : site.catalogue().page(listing, page)) {
                if (!isSafeFileName(entry.title))
                    continue;  // a title no file may bear is never stored
                const NovelPlace novel{kind, category, entry.title,
                                       layout.archive(kind, category, entry.title)};
                const std::string title = gbkToUtf8Lenient(entry.title.bytes());
                const NovelText text = readNovelText(novel.archive);
                ASSERT_EQ(text.state, NovelTextState::ready) << title;
                // Preface sections are left out, so only the headings the site wrote are compared
                // with chapterCount.
                const auto headings =
                    std::count_if(text.chapters.begin(), text.chapters.end(),
                                  [](const Chapter& c) { return c.kind != SectionKind::preface; });
                EXPECT_EQ(headings, demo::chapterCount(entry)) << title;

                // Books are named by the novel's ordinal rather than its title, so every book gets
                // a distinct and plain file name.
                const std::string file =
                    temp.native("books/" + std::to_string(entry.ordinal) + ".epub");
                std::filesystem::create_directories(temp.native("books"));
                const EpubExport result = exportNovelEpub(layout, novel, gbk(file));
                ASSERT_EQ(result.state, EpubExportState::written) << result.message;
                // The export counts every section, preface included, so it is compared with all
                // chapters, not with the headings above.
                EXPECT_EQ(result.chapters, static_cast<int>(text.chapters.size())) << title;
                books.push_back({file, title});
                ++exported;
            }
        }
        // One novel of the category may be missing from the exported books.
        EXPECT_GE(exported, listing.total - 1) << "novels exported of the category";
    }

    // epubcheck runs for seconds per book: a few at a time.
    std::atomic<size_t> next{0};
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    std::vector<std::thread> checkers;
    // Three threads share the books: each takes the next index from the atomic counter, so every
    // book is checked exactly once, and failures are collected under the mutex and reported only
    // after all threads have joined.
    for (int i = 0; i < 3; ++i) {
        checkers.emplace_back([&] {
            for (size_t at; (at = next++) < books.size();) {
                const testing::AssertionResult passed = fixture::passesEpubcheck(books[at].file);
                if (!passed) {
                    const std::lock_guard lock(failuresMutex);
                    failures.push_back(books[at].title + ": " + passed.message());
                }
            }
        });
    }
    for (std::thread& checker : checkers)
        checker.join();
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    // Both categories together must give more than 40 books.
    EXPECT_GT(books.size(), 40u);
}

}  // namespace
}  // namespace lumora
