/*
 * Tests the category listing helpers. They cover how many blocks a page shows for each kind, how
 * the page count is rounded from the novel total, and how that total is cut from the page before
 * its marker. They also cover the cache of shown pages, which fetches again only for a different
 * URL or a deleted file. Other tests turn each navigation button and the page box text into a page
 * or a refusal. The last ones cover which cover URLs a page asks for, and which covers are written
 * while the blocks are walked.
 */
#include "harvest/category_pages.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "core/gbk.h"
#include "platform/files.h"
#include "tests/support/listing_page_fixture.h"
#include "tests/support/temporary_directory.h"

namespace lumora {
namespace {

// Short wrapper so that byte literals stay compact in the tables.
ByteText T(const char* s) {
    return ByteText(s);
}

// These limits are the divisors in the page count rounding below.
TEST(CategoryPages, ShowTwentyFinishedOrTwelveOngoingBlocks) {
    EXPECT_EQ(pageBlockLimit(CategoryKind::finished), 20);
    EXPECT_EQ(pageBlockLimit(CategoryKind::ongoing), 12);
}

TEST(CategoryPages, RoundThePageCountFromTheNovelTotal) {
    struct Case {
        CategoryKind kind;
        const char* total;
        int pages;
    };
    // pageCountOf divides the total by the kind's block limit and rounds halves away from zero.
    // For example, 245/20 = 12.25 gives 12, 250/20 = 12.5 gives 13, -30/20 = -1.5 gives -2, 100/12
    // ≈ 8.33 gives 8 and 6/12 = 0.5 gives 1. Empty text or text such as x9 reads as 0, and a total
    // too large for int saturates.
    const Case cases[] = {
        {CategoryKind::finished, "245", 12},  // 12.25: not taken upwards
        {CategoryKind::finished, "250", 13},  // 12.5: halves away from zero
        {CategoryKind::finished, "1234", 62},
        {CategoryKind::finished, "10", 1},
        {CategoryKind::finished, "9", 0},
        {CategoryKind::finished, "-30", -2},
        {CategoryKind::ongoing, "100", 8},
        {CategoryKind::ongoing, "245", 20},
        {CategoryKind::ongoing, "6", 1},
        {CategoryKind::ongoing, "5", 0},
        {CategoryKind::finished, "", 0},
        {CategoryKind::finished, "x9", 0},
        {CategoryKind::finished, "99999999999", INT_MAX},  // saturates, never wraps
    };
    for (const auto& c : cases)
        EXPECT_EQ(pageCountOf(T(c.total), c.kind), c.pages) << c.total;
}

TEST(CategoryPages, CutTheNovelTotalBeforeTheTotalPagesMarker) {
    const SiteProfile profile{siteHostsAt("127.0.0.1:9")};
    const ByteText marker = profile.markers().totalPagesHead;
    ASSERT_EQ(marker, T("</b><b>"));
    // Enough bytes before the total: the marker's position counts bytes from the page's end.
    const ByteText before = ByteText(std::string(60, 'a')) + T("<b>");
    const ByteText after = T("next</b></div>");
    struct Case {
        const char* name;
        ByteText page;
        ByteText total;
    };
    // An empty total comes back when the marker is absent or the page is empty; a marker in
    // capitals still matches.
    const Case cases[] = {
        {"plain", before + gbk("总数：245") + marker + after, T("245")},
        {"marker in capitals", before + gbk("总数：245</B><B>") + after, T("245")},
        {"no marker", before + gbk("总数：245") + after, T("")},
        {"empty page", T(""), T("")},
        // Without the total's head the text after the marker's absent-head rule is kept.
        {"no head", T("xxxx") + before + T("77") + marker + after,
         ByteText(std::string(40, 'a')) + T("<b>77")},
        // Too few bytes before the total: the tail the position gives misses the head.
        {"short page", gbk("总数：245") + marker + T("ab"), T("")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(novelTotalText(c.page, marker), c.total) << c.name;

    // The whole page as the site writes it, and the captions a page show writes from it.
    const ByteText page =
        fixture::listingPage(profile, CategoryKind::ongoing, fixture::sampleNovels(3), 100);
    // The total is cut from a whole fixture page, and lastPage comes from the same rounding: 100
    // ongoing novels / 12 gives 8.
    const CategoryCounts counts = categoryCounts(profile, page, CategoryKind::ongoing);
    EXPECT_EQ(counts.totalText, T("100"));
    EXPECT_EQ(counts.lastPage, 8);
    EXPECT_EQ(novelTotalCaption(counts.totalText), gbk("共计：100本小说"));
    EXPECT_EQ(pageCountCaption(counts.lastPage), gbk("本类共：8页"));
    // An empty total still yields the caption, with nothing between its words.
    EXPECT_EQ(novelTotalCaption(T("")), gbk("共计：本小说"));
    // An empty page gives an empty total and page 0, not a fault.
    const CategoryCounts empty = categoryCounts(profile, T(""), CategoryKind::finished);
    EXPECT_EQ(empty.totalText, T(""));
    EXPECT_EQ(empty.lastPage, 0);
}

// The cache remembers which URL was last fetched into each file. If it has no record, an existing
// file, even an empty one, is used for any URL. Once a URL is recorded, only a different URL or a
// deleted file needs a fetch.
TEST(CategoryPages, FetchACachedPageAgainOnlyForAnotherUrl) {
    const fixture::TemporaryDirectory temporary;
    ASSERT_FALSE(temporary.path().empty());
    const ByteText file = temporary.at("玄幻小说1.html");
    const ByteText finished = T("http://127.0.0.1:9/a/1.html");
    const ByteText ongoing = T("http://127.0.0.1:9/b/1.html");
    ShownPageCache cache;
    EXPECT_TRUE(cache.needsFetch(file, finished));  // not there yet
    ASSERT_TRUE(writeFile(file, ByteData()));       // an empty page counts as cached
    EXPECT_FALSE(cache.needsFetch(file, finished));
    EXPECT_FALSE(cache.needsFetch(file, ongoing));  // a file of unknown origin is taken as it is
    cache.fetched(file, finished);
    EXPECT_FALSE(cache.needsFetch(file, finished));
    EXPECT_TRUE(cache.needsFetch(file, ongoing));  // the other kind's category of that name
    cache.fetched(file, ongoing);
    EXPECT_TRUE(cache.needsFetch(file, finished));
    EXPECT_FALSE(cache.needsFetch(file, ongoing));
    std::filesystem::remove(temporary.file("玄幻小说1.html"));
    EXPECT_TRUE(cache.needsFetch(file, ongoing));  // a deleted cache is fetched again
}

// The first and previous buttons refuse when the box reads at or below 1 within a tolerance under
// 2e-7: 1.00000005 counts as 1 and 1.0000002 does not. Unreadable text and -1 also count as at or
// below 1. The next and last buttons refuse only when the box equals the last page, so 15 of 12
// moves on to 16.
TEST(CategoryPages, LeadEachButtonFromThePageBox) {
    const ByteText first = gbk("这已经是第一页了");
    const ByteText last = gbk("这已经是最后一页了！");
    struct Case {
        const char* box;
        PageButton button;
        int lastPage;
        ByteText refusal;
        int page;
        bool writesBox;
    };
    // Previous and next move by one and truncate toward zero: 1.5 previous gives 0, 2.9 next gives
    // 3 and -1 next gives 0. First gives 1 and last gives the last page. Only these moves write
    // the box; jump truncates (2.9 gives 2) and leaves the box alone. Values beyond int saturate.
    const Case cases[] = {
        {"1", PageButton::first, 12, first, 0, false},
        {"1", PageButton::previous, 12, first, 0, false},
        {"1.00000005", PageButton::previous, 12, first, 0, false},  // within the tolerance
        {"1.0000002", PageButton::previous, 12, {}, 0, true},
        {"2", PageButton::previous, 12, {}, 1, true},
        {"1.5", PageButton::previous, 12, {}, 0, true},
        {"7", PageButton::first, 12, {}, 1, true},
        {"2.9", PageButton::jump, 12, {}, 2, false},
        {"2.9", PageButton::next, 12, {}, 3, true},
        {"12", PageButton::next, 12, last, 0, false},
        {"12", PageButton::last, 12, last, 0, false},
        {"12.00000005", PageButton::next, 12, last, 0, false},
        {"15", PageButton::next, 12, {}, 16, true},  // beyond the last page: on to the next
        {"5", PageButton::last, 12, {}, 12, true},
        {"abc", PageButton::jump, 12, {}, 0, false},
        {"abc", PageButton::first, 12, first, 0, false},
        {"abc", PageButton::previous, 12, first, 0, false},
        {"abc", PageButton::next, 12, {}, 1, true},
        {"abc", PageButton::next, 0, last, 0, false},  // reads as 0, the last page
        {"-1", PageButton::jump, 12, {}, -1, false},
        {"-1", PageButton::previous, 12, first, 0, false},
        {"-1", PageButton::next, 12, {}, 0, true},
        {"1", PageButton::last, 0, {}, 0, true},  // no total yet: ">>" leads to page 0
        {"0", PageButton::last, 0, last, 0, false},
        {"1", PageButton::next, 0, {}, 2, true},
        {"99999999999", PageButton::next, 12, {}, INT_MAX, true},
        {"99999999999", PageButton::jump, 12, {}, INT_MAX, false},
    };
    for (const auto& c : cases) {
        const PageMove move = pageMove(c.button, T(c.box), c.lastPage);
        const std::string name =
            std::string(c.box) + " button " + std::to_string(static_cast<int>(c.button));
        EXPECT_EQ(move.refusal, c.refusal) << name;
        EXPECT_EQ(move.page, c.page) << name;
        EXPECT_EQ(move.writesPageBox, c.writesBox) << name;
    }
}

TEST(CategoryPages, AskForTheCoversOfTheShownBlocksOnly) {
    const SiteProfile profile{siteHostsAt("127.0.0.1:9")};
    struct Case {
        CategoryKind kind;
        int novels;
        size_t covers;
    };
    // One cover is asked for per shown block, up to the limit. With fewer novels, the trailing
    // empty block asks too, so the count is novels + 1: 7 gives 8 and 0 gives 1.
    const Case cases[] = {
        {CategoryKind::finished, 25, 20},
        {CategoryKind::ongoing, 20, 12},
        {CategoryKind::finished, 7, 8},  // the empty block that ends the page asks too
        {CategoryKind::ongoing, 0, 1},
    };
    for (const auto& c : cases) {
        const std::vector<fixture::Novel> novels = fixture::sampleNovels(c.novels);
        const std::vector<ByteText> urls =
            pageCoverUrls(profile, fixture::listingPage(profile, c.kind, novels), c.kind);
        ASSERT_EQ(urls.size(), c.covers) << c.novels;
        for (size_t i = 0; i < urls.size(); ++i) {
            // The trailing block's URL is the cover URL of an empty path.
            const ByteText path = i < novels.size() ? ByteText(novels[i].coverPath) : ByteText();
            EXPECT_EQ(urls[i], profile.coverUrl(path)) << c.novels << " " << i;
        }
    }
}

// A cover is written only from a complete 200 answer. Novel 0 gets the picture; novel 1 keeps its
// earlier cover after a broken-off answer; novel 2 gets nothing from a 404. The empty fourth block
// gets no file, even though its answer is whole.
TEST(CategoryPages, KeepOnlyWholeCoversOfTitledBlocks) {
    const fixture::TemporaryDirectory temporary;
    ASSERT_FALSE(temporary.path().empty());
    const LibraryLayout layout{ByteText(temporary.path())};
    std::filesystem::create_directories(temporary.file("小说/jpg"));

    const SiteProfile profile{siteHostsAt("127.0.0.1:9")};
    const std::vector<fixture::Novel> novels = fixture::sampleNovels(3);
    const ByteData earlier = "an earlier cover";
    ASSERT_TRUE(writeFile(layout.cover(novels[1].title), earlier));

    HttpResponse whole;
    whole.status = 200;
    whole.complete = true;
    whole.body = "a whole picture";
    HttpResponse brokenOff = whole;
    brokenOff.complete = false;
    HttpResponse missing = whole;
    missing.status = 404;
    // Answers are taken in block order, indexed by how many blocks have been taken so far.
    const HttpResponse answers[] = {whole, brokenOff, missing, whole};

    ListingParser parser(profile);
    // The list is cut from the page before it is walked block by block.
    parser.cutList(fixture::listingPage(profile, CategoryKind::finished, novels),
                   CategoryKind::finished);
    std::vector<NovelRecord> taken;
    parser.walkBlocks(
        pageBlockLimit(CategoryKind::finished),
        [&](const ByteText& block) {
            taken.push_back(takeShownBlock(parser, layout, block, answers[taken.size()]));
            // The parser's current title must already match the record just returned for the
            // block.
            EXPECT_EQ(parser.currentTitle(), taken.back().title);
        },
        [] {});

    ASSERT_EQ(taken.size(), 4u);  // three novels and the empty block that ends the page
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(taken[i].title, novels[i].title) << i;
    EXPECT_TRUE(taken[3].title.empty());
    EXPECT_EQ(readFile(layout.cover(novels[0].title)), whole.body);
    EXPECT_EQ(readFile(layout.cover(novels[1].title)), earlier);  // a broken answer replaces none
    EXPECT_FALSE(fileExists(layout.cover(novels[2].title)));
    // The empty title names no cover file, though a whole picture came for it.
    EXPECT_FALSE(std::filesystem::exists(temporary.file("小说/jpg/.jpg")));
    // Only the earlier cover and the one whole picture are in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temporary.file("小说/jpg")),
                            std::filesystem::directory_iterator()),
              2);
}

}  // namespace
}  // namespace lumora
