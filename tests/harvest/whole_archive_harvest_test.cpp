// A harvest keeps only whole archives: what the site sends cut short or as an HTML page at the
// archive's size is a failed download that writes nothing and is fetched again on the next run,
// and an archive broken on disk above the size threshold is not present.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "harvest/archive_keeping.h"
#include "harvest/harvest_run.h"
#include "harvest/novel_step.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "tests/support/quiet_harvest_view.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/archive_bytes.h"
#include "tools/demo-site/demo_site.h"

namespace lumora {
namespace {

class WholeArchiveHarvestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(runDir.path().empty());
        ASSERT_GT(site.start(0), 0);
        setUpLibrary(layout, profile());
    }

    SiteProfile profile() const { return site.profile(); }

    // One run over the category's first `pages` pages; the archive paths the site served.
    std::set<std::string> harvest(CategoryKind kind, int category, int pages,
                                  bool overwrite = true) {
        counters = {};
        HarvestSettings settings{kind, profile().category(kind, category)};
        settings.overwrite = overwrite;
        HarvestContext run{profile(), layout, settings, counters, {}};
        fixture::QuietHarvestView view(pages);
        site.clearServedPaths();
        harvestCategory(run, view);
        std::set<std::string> archives;
        for (const std::string& path : site.servedPaths()) {
            if (path.ends_with(".rar"))
                archives.insert(path);
        }
        return archives;
    }

    std::vector<demo::NovelEntry> recorded(CategoryKind kind, int category, int pages) const {
        std::vector<demo::NovelEntry> novels;
        for (int page = 1; page <= pages; ++page) {
            for (const demo::NovelEntry& n : site.catalogue().page(kind, category, page)) {
                if (!n.synopsis.empty())
                    novels.push_back(n);
            }
        }
        return novels;
    }

    ByteText archiveOf(const demo::NovelEntry& n) const {
        return layout.archive(n.kind, profile().category(n.kind, n.categoryIndex).name, n.title);
    }
    static std::string pathOf(const demo::NovelEntry& n) {
        return "/down/2011/" + n.stem.str() + ".rar";
    }

    fixture::TemporaryDirectory runDir;
    LibraryLayout layout{ByteText(runDir.path())};
    demo::DemoSite site;
    HarvestCounters counters;
};

TEST_F(WholeArchiveHarvestTest, BrokenDownloadsFailWriteNothingAndAreFetchedAgain) {
    const demo::FaultRule cut{demo::Resource::archive, demo::FaultKind::cutArchive, 5};
    const demo::FaultRule html{demo::Resource::archive, demo::FaultKind::htmlArchive, 7};
    site.setFaults({cut, html});
    harvest(CategoryKind::finished, 0, 2);

    std::set<std::string> broken;
    int whole = 0, small = 0;
    for (const demo::NovelEntry& n : recorded(CategoryKind::finished, 0, 2)) {
        SCOPED_TRACE(n.ordinal);
        if (demo::faultApplies(cut, demo::Resource::archive, n.ordinal) ||
            demo::faultApplies(html, demo::Resource::archive, n.ordinal)) {
            broken.insert(pathOf(n));
            EXPECT_EQ(fileSize(archiveOf(n)), -1);
        } else {
            ++whole;
            EXPECT_EQ(fileSize(archiveOf(n)), n.archiveSize);
            EXPECT_TRUE(readArchiveFile(archiveOf(n)).whole());
        }
        small += n.archiveSize <= kFinishedArchivePresent;
    }
    ASSERT_GE(broken.size(), 4u);
    ASSERT_GT(small, 0);
    EXPECT_EQ(counters.failedCount, static_cast<int>(broken.size()));
    EXPECT_EQ(counters.collectedCount, whole);
    EXPECT_NE(textFind(summaryMessage(counters),
                       gbk("其中") + toText(counters.failedCount) + gbk("篇下载失败，")),
              -1);

    // The next run asks again for exactly the broken ones (small whole archives of a finished
    // novel stay present) and ends with every archive whole.
    site.setFaults({});
    EXPECT_EQ(harvest(CategoryKind::finished, 0, 2), broken);
    EXPECT_EQ(counters.failedCount, 0);
    for (const demo::NovelEntry& n : recorded(CategoryKind::finished, 0, 2))
        EXPECT_TRUE(readArchiveFile(archiveOf(n)).whole()) << n.ordinal;
    // And the run after that fetches no archive at all.
    EXPECT_TRUE(harvest(CategoryKind::finished, 0, 2).empty());
    EXPECT_EQ(counters.collectedCount, 0);
}

// Ongoing novels downloaded again (the overwrite box): a broken download leaves the whole file
// that was there.
TEST_F(WholeArchiveHarvestTest, ABrokenDownloadLeavesThePreviousWholeFile) {
    harvest(CategoryKind::ongoing, 1, 1);
    const auto novels = recorded(CategoryKind::ongoing, 1, 1);
    std::vector<ByteData> before;
    for (const demo::NovelEntry& n : novels)
        before.push_back(readFile(archiveOf(n)));
    site.setFaults({{demo::Resource::archive, demo::FaultKind::cutArchive, 2},
                    {demo::Resource::archive, demo::FaultKind::htmlArchive, 1}});
    harvest(CategoryKind::ongoing, 1, 1, true);
    EXPECT_EQ(counters.failedCount, static_cast<int>(novels.size()));
    EXPECT_EQ(counters.collectedCount, 0);
    for (size_t i = 0; i < novels.size(); ++i) {
        EXPECT_EQ(readFile(archiveOf(novels[i])), before[i]) << novels[i].ordinal;
        EXPECT_TRUE(isWholeArchive(before[i]));
    }
}

// An archive cut short on disk, above the threshold: not present, downloaded again, whole at
// the end. While the site sends nothing whole, the broken file stays where it was.
TEST_F(WholeArchiveHarvestTest, ATruncatedFileAboveTheThresholdIsDownloadedAgain) {
    const auto novels = recorded(CategoryKind::finished, 2, 1);
    const auto large = std::find_if(novels.begin(), novels.end(), [](const demo::NovelEntry& n) {
        return n.archiveSize > 2 * kFinishedArchivePresent;
    });
    ASSERT_NE(large, novels.end());
    harvest(CategoryKind::finished, 2, 1);
    const ByteData cut = demo::cutArchiveBytes(*large, site.catalogue().seed());
    ASSERT_GT(static_cast<int>(cut.size()), kFinishedArchivePresent);
    ASSERT_TRUE(writeFile(archiveOf(*large), cut));
    EXPECT_FALSE(archivePresent(CategoryKind::finished, true, archiveOf(*large)));

    site.setFaults({{demo::Resource::archive, demo::FaultKind::htmlArchive, 1}});
    EXPECT_TRUE(harvest(CategoryKind::finished, 2, 1).contains(pathOf(*large)));
    EXPECT_EQ(readFile(archiveOf(*large)), cut);

    site.setFaults({});
    EXPECT_TRUE(harvest(CategoryKind::finished, 2, 1).contains(pathOf(*large)));
    EXPECT_EQ(readFile(archiveOf(*large)), demo::archiveBytes(*large, site.catalogue().seed()));
    EXPECT_TRUE(archivePresent(CategoryKind::finished, true, archiveOf(*large)));
    EXPECT_FALSE(harvest(CategoryKind::finished, 2, 1).contains(pathOf(*large)));
}

// The rule itself: a whole archive, and for an ongoing novel its threshold first; a failed
// transfer is never kept.
TEST(ArchiveKeepingTest, PresenceNeedsAWholeArchiveAndForOngoingNovelsTheSize) {
    fixture::TemporaryDirectory dir;
    const demo::Catalogue catalogue;
    demo::NovelEntry novel = catalogue.novels().front();
    struct Case {
        const char* what;
        int size;
        bool cut;
        CategoryKind kind;
        bool overwrite;
        bool present;
    };
    const Case cases[] = {
        {"whole, above", 30001, false, CategoryKind::finished, true, true},
        {"whole, at the old threshold", 30000, false, CategoryKind::finished, true, true},
        {"whole, small", 2000, false, CategoryKind::finished, false, true},
        {"cut, above", 40000, true, CategoryKind::finished, true, false},
        {"cut, small", 5000, true, CategoryKind::finished, true, false},
        {"ongoing whole, above", 300001, false, CategoryKind::ongoing, false, true},
        {"ongoing whole, overwrite", 300001, false, CategoryKind::ongoing, true, false},
        {"ongoing whole, at the threshold", 300000, false, CategoryKind::ongoing, false, false},
        {"ongoing cut, above", 400000, true, CategoryKind::ongoing, false, false},
    };
    for (const Case& c : cases) {
        novel.archiveSize = c.size;
        const ByteData bytes = c.cut ? demo::cutArchiveBytes(novel, catalogue.seed())
                                     : demo::archiveBytes(novel, catalogue.seed());
        ASSERT_EQ(bytes.size(), size_t(c.size)) << c.what;
        ASSERT_TRUE(writeFile(dir.at("a.rar"), bytes));
        EXPECT_EQ(archivePresent(c.kind, c.overwrite, dir.at("a.rar")), c.present) << c.what;
        HttpResponse response;
        response.status = 200;
        response.complete = true;
        response.body = bytes;
        EXPECT_EQ(judgeArchiveDownload(response).keep, !c.cut) << c.what;
        response.complete = false;
        EXPECT_FALSE(judgeArchiveDownload(response).keep) << c.what;
    }
    EXPECT_FALSE(archivePresent(CategoryKind::finished, true, dir.at("none.rar")));
}

}  // namespace
}  // namespace lumora
