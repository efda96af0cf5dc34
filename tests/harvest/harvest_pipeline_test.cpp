// Transfers in flight change nothing a user can see: a harvest with one transfer at a time and
// one with several build the same library byte for byte, count the same, show the same progress
// texts and pauses in the same order, and ask the site for the same requests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "harvest/harvest_run.h"
#include "platform/files.h"
#include "tests/support/listing_page_fixture.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/demo_site.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Everything the windows would show, in order.
class TranscriptView : public HarvestView {
public:
    ByteText pageBox;
    std::vector<std::string> events;

    ByteText pageBoxText() const override { return pageBox; }
    void setPageBoxText(const ByteText& text) override {
        pageBox = text;
        events.push_back("page box " + text.str());
    }
    void setProgressText(const ByteText& text) override { events.push_back(text.str()); }
    void pause(int ms) override { events.push_back("pause " + std::to_string(ms)); }
};

// Every file under the directory with its bytes, by relative path.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            files[relative + "/"] = "";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        files[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

struct Outcome {
    std::map<std::string, std::string> tree;
    std::vector<std::string> transcript;
    HarvestCounters counters;
    std::vector<std::string> requests;  // sorted
    int cachedPages = 0;                // listing pages in the cache after the fetch
    std::string listingPath;            // the category's listing pages: this, N and ".html"
};

// The requests whose answers were used: several transfers ask for listing pages ahead, and
// those beyond a short page are dropped unanswered, as if never asked for.
std::vector<std::string> requestsThatCount(const Outcome& outcome) {
    std::vector<std::string> used;
    for (const std::string& path : outcome.requests) {
        int page = 0;
        if (path.starts_with(outcome.listingPath) && path.ends_with(".html") &&
            std::sscanf(path.c_str() + outcome.listingPath.size(), "%d", &page) == 1 &&
            page > outcome.cachedPages)
            continue;
        used.push_back(path);
    }
    return used;
}

// A whole category run with the given number of transfers into a fresh run directory. Directory
// names are the same in every run, so that the index's paths compare equal.
Outcome harvestWith(demo::DemoSite& site, CategoryKind kind, int category, const char* pages,
                    int maxTransfers, const fixture::TemporaryDirectory& parent) {
    const std::string runDir = parent.native("run");
    fs::remove_all(runDir);
    fs::create_directory(runDir);
    const SiteProfile profile = site.profile();
    const LibraryLayout layout{gbk(runDir)};
    setUpLibrary(layout, profile);
    HarvestCounters counters;
    HarvestContext run{
        profile, layout, {kind, profile.category(kind, category)}, counters, {maxTransfers}};
    TranscriptView view;
    view.pageBox = ByteText(pages);
    site.clearServedPaths();
    harvestCategory(run, view);

    Outcome outcome{treeOf(runDir), view.events, counters, site.servedPaths(), 0, {}};
    std::sort(outcome.requests.begin(), outcome.requests.end());
    outcome.cachedPages = static_cast<int>(
        cachedPages(layout, run.settings.category.name, std::numeric_limits<int>::max()).size());
    const std::string firstPage =
        SiteProfile::listingUrl(run.settings.category.listingPrefix, 1).str();
    const size_t pathStart = firstPage.find('/', firstPage.find("//") + 2);
    outcome.listingPath = firstPage.substr(pathStart, firstPage.size() - pathStart - 6);
    fs::remove_all(runDir);
    return outcome;
}

void expectSameOutcome(const Outcome& one, const Outcome& many) {
    EXPECT_EQ(one.counters.presentCount, many.counters.presentCount);
    EXPECT_EQ(one.counters.collectedCount, many.counters.collectedCount);
    EXPECT_EQ(one.counters.failedCount, many.counters.failedCount);
    EXPECT_EQ(one.transcript, many.transcript);
    EXPECT_EQ(requestsThatCount(one), requestsThatCount(many));
    ASSERT_EQ(one.tree.size(), many.tree.size());
    for (const auto& [path, bytes] : one.tree) {
        const auto other = many.tree.find(path);
        ASSERT_NE(other, many.tree.end()) << path;
        EXPECT_TRUE(other->second == bytes) << path;
    }
}

class HarvestPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(parent.path().empty());
        ASSERT_GT(site.start(0), 0);
    }

    // Failures that are tried again wait 10 ms instead of a second; a server's Retry-After still
    // counts.
    static HttpLimits quickRetries() {
        HttpLimits limits;
        limits.retryPauseMs = 10;
        return limits;
    }

    const ScopedValue<HttpLimits> retries = setDefaultHttpLimits(quickRetries());
    demo::DemoSite site;
    fixture::TemporaryDirectory parent;
};

TEST_F(HarvestPipelineTest, ManyTransfersBuildWhatOneBuilds) {
    const demo::HardCases& hard = site.catalogue().hardCases();
    const std::string hostilePages = std::to_string(hard.zeroBytePage + 1);
    struct Case {
        const char* name;
        CategoryKind kind;
        int category;
        std::string pages;
        std::vector<demo::FaultRule> faults;
    };
    const Case cases[] = {
        {"faulty archives and covers, a short page",
         CategoryKind::finished,
         0,
         "4",
         {demo::FaultRule{demo::Resource::listing, demo::FaultKind::shortPage, 1, 3},
          demo::FaultRule{demo::Resource::archive, demo::FaultKind::truncate, 3},
          demo::FaultRule{demo::Resource::archive, demo::FaultKind::errorStatus, 4, 0, 500},
          demo::FaultRule{demo::Resource::cover, demo::FaultKind::errorStatus, 5},
          demo::FaultRule{demo::Resource::textPage, demo::FaultKind::errorStatus, 7}}},
        {"titles that cannot name files or keys",
         hard.hostileKind,
         hard.hostileCategory,
         hostilePages,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.setFaults(c.faults);
        const Outcome one = harvestWith(site, c.kind, c.category, c.pages.c_str(), 1, parent);
        const Outcome many = harvestWith(site, c.kind, c.category, c.pages.c_str(), 4, parent);
        EXPECT_GT(one.counters.collectedCount, 10);
        expectSameOutcome(one, many);
    }
}

TEST_F(HarvestPipelineTest, AHugePageBoxCostsOnlyThePagesThatExist) {
    // Page 2 is short and ends the fetch; the walk then looks at the two cached pages only.
    site.setFaults({demo::FaultRule{demo::Resource::listing, demo::FaultKind::shortPage, 1, 2}});
    const Outcome twoPages = harvestWith(site, CategoryKind::finished, 1, "2", 4, parent);
    const auto started = std::chrono::steady_clock::now();
    const Outcome huge = harvestWith(site, CategoryKind::finished, 1, "99999999", 4, parent);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(huge.counters.collectedCount, twoPages.counters.collectedCount);
    EXPECT_EQ(huge.tree.size(), twoPages.tree.size());
    EXPECT_EQ(requestsThatCount(huge), requestsThatCount(twoPages));
}

// A cover that stalls until the transfer limit ends it is not asked for again: the next request
// would only wait as long.
TEST_F(HarvestPipelineTest, ACoverThatTimedOutIsNotAskedForAgain) {
    HttpLimits impatient;
    impatient.lowSpeedBytes = 1000;
    impatient.lowSpeedSeconds = 1;
    impatient.tries = 1;  // the cover's own rule, without the transfer's tries again
    const auto limits = setDefaultHttpLimits(impatient);
    const int stalled = site.catalogue().category(CategoryKind::finished, 6).firstOrdinal + 2;
    site.setFaults({demo::FaultRule{demo::Resource::cover, demo::FaultKind::slow, stalled, 0, 404,
                                    0.5, 16, 2500}});
    const Outcome outcome = harvestWith(site, CategoryKind::finished, 6, "1", 4, parent);
    const demo::NovelEntry& novel = site.catalogue().novels()[static_cast<size_t>(stalled)];
    const std::string coverPath = "/dianzishu/UploadPic/" + novel.coverPath.str();
    EXPECT_EQ(std::count(outcome.requests.begin(), outcome.requests.end(), coverPath), 1);
    int recorded = 0;
    for (const auto& n : site.catalogue().page(CategoryKind::finished, 6, 1))
        recorded += n.synopsis.empty() ? 0 : 1;
    EXPECT_EQ(outcome.counters.collectedCount + outcome.counters.failedCount, recorded);
}

// A busy site and dropped connections on a third of the archives, covers and text pages cost
// one more request each and nothing else: the library, the counters and the progress are those
// of a clean run. A missing archive is final at once.
TEST_F(HarvestPipelineTest, TransientFaultsAreTriedAgainAndBuildTheCleanLibrary) {
    HttpLimits quick;
    quick.retryPauseMs = 10;
    quick.longestRetryPauseMs = 50;  // the busy site's Retry-After: 1 has a test of its own
    const auto limits = setDefaultHttpLimits(quick);
    using demo::FaultKind;
    using demo::FaultRule;
    using demo::Resource;
    site.setFaults({});
    const Outcome clean = harvestWith(site, CategoryKind::finished, 2, "2", 4, parent);
    ASSERT_GT(clean.counters.collectedCount, 20);
    ASSERT_EQ(clean.counters.failedCount, 0);

    const std::vector<FaultRule> faults = {
        FaultRule{Resource::archive, FaultKind::busy, 3},
        FaultRule{Resource::cover, FaultKind::reset, 3},
        FaultRule{Resource::textPage, FaultKind::busy, 2},
        FaultRule{Resource::listing, FaultKind::reset, 1, 2},
    };
    for (const int transfers : {1, 4}) {
        SCOPED_TRACE(transfers);
        site.setFaults(faults);
        const Outcome faulty = harvestWith(site, CategoryKind::finished, 2, "2", transfers, parent);
        expectSameOutcome(clean, Outcome{faulty.tree, faulty.transcript, faulty.counters,
                                         clean.requests, clean.cachedPages, clean.listingPath});
        // Every path the clean run asked for, and the faulted ones once more.
        std::map<std::string, int> extra;
        for (const std::string& path : faulty.requests)
            ++extra[path];
        for (const std::string& path : clean.requests)
            --extra[path];
        int again = 0;
        for (const auto& [path, count] : extra) {
            EXPECT_GE(count, 0) << path;
            EXPECT_LE(count, 1) << path;
            again += count;
        }
        EXPECT_GT(again, clean.counters.collectedCount / 2);
    }

    // A missing archive is asked for once and counts as failed.
    site.setFaults({FaultRule{Resource::archive, FaultKind::errorStatus, 3, 0, 404}});
    const Outcome missing = harvestWith(site, CategoryKind::finished, 2, "1", 4, parent);
    EXPECT_GT(missing.counters.failedCount, 0);
    std::map<std::string, int> asked;
    for (const std::string& path : missing.requests)
        ++asked[path];
    for (const auto& [path, count] : asked)
        EXPECT_EQ(count, 1) << path;
}

// The busy site's Retry-After: 1 holds the next request of that archive back a whole second,
// while the other novels go on.
TEST_F(HarvestPipelineTest, ABusySitesRetryAfterIsHonoured) {
    const demo::CategoryListing& category = site.catalogue().category(CategoryKind::finished, 3);
    const int busy = category.firstOrdinal + 4;
    site.setFaults({demo::FaultRule{demo::Resource::archive, demo::FaultKind::busy, busy}});
    const Outcome outcome = harvestWith(site, CategoryKind::finished, 3, "1", 4, parent);
    EXPECT_EQ(outcome.counters.failedCount, 0);
    const demo::NovelEntry& novel = site.catalogue().novels()[static_cast<size_t>(busy)];
    const std::string archive = "/down/2011/" + novel.stem.str() + ".rar";
    std::vector<std::chrono::steady_clock::time_point> times;
    const auto log = site.servedLog();
    for (const auto& [path, time] : log) {
        if (path == archive)
            times.push_back(time);
    }
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(1000));
    EXPECT_LT(times[1] - times[0], std::chrono::milliseconds(2500));
}

TEST(CachedPages, AreTheFetchedPageNumbersInOrder) {
    const fixture::TemporaryDirectory temporary;
    const LibraryLayout layout{ByteText(temporary.path())};
    const ByteText category = gbk("玄幻小说");
    ASSERT_TRUE(createDirectory(layout.cacheDir()));
    ASSERT_TRUE(createDirectory(layout.categoryCacheDir(category)));
    for (const char* name : {"1.html", "2.html", "10.html", "3.html", "07.html", "+4.html", "5.htm",
                             "x.html", "0.html", "-1.html", "12.html"}) {
        std::ofstream(temporary.native(std::string("缓存/玄幻小说/") + name)) << "page";
    }
    EXPECT_EQ(cachedPages(layout, category, 10), (std::vector<int>{1, 2, 3, 10}));
    EXPECT_EQ(cachedPages(layout, category, 2), (std::vector<int>{1, 2}));
    EXPECT_TRUE(cachedPages(layout, category, 0).empty());
    EXPECT_TRUE(cachedPages(layout, gbk("都市小说"), 10).empty());
}

}  // namespace
}  // namespace lumora
