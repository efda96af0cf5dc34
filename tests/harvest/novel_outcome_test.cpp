// Each novel's outcome as the engine reports it to its view, with the reason of a failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/gbk.h"
#include "harvest/harvest_run.h"
#include "harvest/novel_outcome.h"
#include "platform/files.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/archive_bytes.h"
#include "tools/demo-site/demo_site.h"

namespace lumora {
namespace {

TEST(NovelOutcomeTest, AFailedArchiveDownloadSaysWhatWentWrong) {
    const demo::Catalogue catalogue;
    const demo::NovelEntry& novel = catalogue.novels().front();
    const ByteData whole = demo::archiveBytes(novel, catalogue.seed());
    const ByteData cut = demo::cutArchiveBytes(novel, catalogue.seed());
    const ByteData page = toBytes(ByteText("<html><body>gone</body></html>"));
    const struct {
        int status;
        bool complete;
        bool timedOut;
        bool tooLarge;
        ByteData body;
        const char* reason;
    } cases[] = {
        {200, true, false, false, whole, ""},
        {200, true, false, false, cut, "压缩文件不完整"},
        {200, true, false, false, page, "不是压缩文件"},
        {404, true, false, false, page, "HTTP 状态 404"},
        {503, true, false, false, {}, "HTTP 状态 503"},
        {200, false, false, false, cut, "传输中断"},
        {200, false, true, false, cut, "传输超时"},
        // Neither a cap nor a time bound is taken for the status that came before it.
        {200, false, true, true, {}, "文件过大"},
        {0, false, true, false, {}, "传输超时"},
        {0, false, false, false, {}, "服务器没有回应"},
        {200, true, false, false, {}, "下载内容为空"},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.status = c.status;
        response.complete = c.complete;
        response.timedOut = c.timedOut;
        response.tooLarge = c.tooLarge;
        response.body = c.body;
        EXPECT_EQ(gbkToUtf8Lenient(archiveDownloadFailure(response).bytes()), c.reason) << c.reason;
    }
}

class OutcomeList : public HarvestView {
public:
    ByteText pageBox = ByteText("1");
    std::vector<NovelOutcome> outcomes;
    int progressTexts = 0;
    ByteText pageBoxText() const override { return pageBox; }
    void setPageBoxText(const ByteText& text) override { pageBox = text; }
    void setProgressText(const ByteText&) override {
        ++progressTexts;
        // One outcome before every progress text, never after it.
        EXPECT_EQ(outcomes.size(), size_t(progressTexts));
    }
    void pause(int) override {}
    void novelCommitted(const NovelOutcome& outcome) override { outcomes.push_back(outcome); }
};

// A run where every third archive fails: each novel is reported once, in the counters' terms,
// with the archive's path and size; the failed ones with the HTTP status.
TEST(NovelOutcomeTest, TheEngineReportsEveryCountedNovelOnce) {
    fixture::TemporaryDirectory runDir;
    demo::DemoSite site;
    ASSERT_GT(site.start(0), 0);
    site.setFaults({*demo::parseFaultRule("archive:error,status=410,every=3")});
    const LibraryLayout layout(gbk(runDir.path()));
    setUpLibrary(layout, site.profile());
    HarvestCounters counters;
    HarvestSettings settings;
    settings.category = site.profile().category(CategoryKind::finished, 1);
    HarvestContext run{site.profile(), layout, settings, counters, {}};
    OutcomeList view;
    harvestCategory(run, view);

    ASSERT_GT(counters.failedCount, 0);
    ASSERT_GT(counters.collectedCount, 0);
    ASSERT_EQ(view.outcomes.size(),
              size_t(counters.collectedCount + counters.failedCount + counters.presentCount));
    int stored = 0, failed = 0;
    for (const NovelOutcome& outcome : view.outcomes) {
        EXPECT_EQ(outcome.archive,
                  layout.archive(CategoryKind::finished, settings.category.name, outcome.title));
        EXPECT_EQ(outcome.archiveBytes, fileSize(outcome.archive));
        if (outcome.result == NovelOutcome::Result::stored) {
            ++stored;
            EXPECT_GT(outcome.archiveBytes, 0);
            EXPECT_TRUE(outcome.reason.empty());
        } else {
            ASSERT_EQ(outcome.result, NovelOutcome::Result::failed);
            ++failed;
            EXPECT_EQ(outcome.archiveBytes, -1);
            EXPECT_EQ(gbkToUtf8Lenient(outcome.reason.bytes()), "HTTP 状态 410");
        }
    }
    EXPECT_EQ(stored, counters.collectedCount);
    EXPECT_EQ(failed, counters.failedCount);

    // Run again: the stored ones are present, and a library index that cannot be written fails
    // the novels that are downloaded now with that reason.
    site.setFaults({});
    const std::filesystem::path index(runDir.native("小说/ini/小说.ini"));
    ASSERT_TRUE(std::filesystem::remove(index));
    ASSERT_TRUE(std::filesystem::create_directory(index));
    counters = {};
    view.outcomes.clear();
    view.progressTexts = 0;
    view.pageBox = ByteText("1");
    harvestCategory(run, view);
    ASSERT_FALSE(view.outcomes.empty());
    for (const NovelOutcome& outcome : view.outcomes) {
        EXPECT_EQ(outcome.result, NovelOutcome::Result::failed) << outcome.title.bytes();
        EXPECT_GT(outcome.archiveBytes, 0) << outcome.title.bytes();
        EXPECT_EQ(gbkToUtf8Lenient(outcome.reason.bytes()), "书库索引无法写入");
    }
    EXPECT_EQ(counters.failedCount, int(view.outcomes.size()));
}

}  // namespace
}  // namespace lumora
