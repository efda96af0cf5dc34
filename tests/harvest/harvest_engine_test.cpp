#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/gbk.h"
#include "harvest/harvest_run.h"
#include "harvest/listing_fetch.h"
#include "harvest/novel_outcome.h"
#include "harvest/novel_step.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/ini_file.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/crafted_archives.h"
#include "tests/support/listing_page_fixture.h"
#include "tests/support/temporary_directory.h"

namespace lumora {
namespace {

// A site on loopback that answers each path with a given status and body and remembers what
// was asked.
class LoopbackSite {
public:
    LoopbackSite() {
        server_.set_tcp_nodelay(true);
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            requests_.push_back(req.path);
            const auto found = answers_.find(req.path);
            if (found == answers_.end()) {
                res.status = 404;
                res.set_content("<html>not found</html>", "text/html");
                return;
            }
            res.status = found->second.first;
            res.set_content(found->second.second, "application/octet-stream");
            res.set_header("Connection", "close");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~LoopbackSite() {
        server_.stop();
        thread_.join();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    void answer(const std::string& path, std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        answers_[path] = {status, std::move(body)};
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int count(const std::string& path) {
        const auto all = requests();
        return static_cast<int>(std::count(all.begin(), all.end(), path));
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> answers_;
    std::vector<std::string> requests_;
};

std::optional<std::string> readFileNative(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RecordingView : public HarvestView {
public:
    ByteText pageBox = ByteText("1");
    std::vector<ByteText> pageBoxHistory;
    std::vector<ByteText> progress;
    std::vector<int> pauses;

    ByteText pageBoxText() const override { return pageBox; }
    void setPageBoxText(const ByteText& text) override {
        pageBox = text;
        pageBoxHistory.push_back(text);
    }
    void setProgressText(const ByteText& text) override { progress.push_back(text); }
    void pause(int ms) override { pauses.push_back(ms); }
};

// A run directory with the library set up, and a site that has novel 100.
class NovelStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(runDir.empty());
        setUpLibrary(layout, profile);
        site.answer("/txt/100txt.html", "text page");
        site.answer("/dianzishu/UploadPic/100.jpg", std::string(2500, 'c'));
        site.answer("/down/2011/100.rar", fixture::wholeArchive(45000, 'r'));
    }

    void useKind(CategoryKind kind, bool overwrite = true) {
        settings.kind = kind;
        settings.category = profile.category(kind, 0);
        settings.overwrite = overwrite;
    }

    NovelRecord novel(const char* title, const char* stem = "100") {
        NovelRecord r;
        r.stem = ByteText(stem);
        r.title = gbk(title);
        r.author = gbk("作者甲");
        r.synopsis = gbk("简介内容");
        r.coverUrl = profile.coverUrl(ByteText(std::string(stem) + ".jpg"));
        r.textPageUrl = profile.textPageUrl(r.stem);
        r.archiveUrl = profile.archiveUrl(r.stem);
        return r;
    }

    HarvestContext context() { return {profile, layout, settings, counters, network}; }

    void harvest(const NovelRecord& record) {
        HarvestContext run = context();
        HarvestTransfers transfers(network);
        harvestNovel(run, view, transfers, record);
    }

    ByteText archiveOf(const NovelRecord& r) {
        return layout.archive(settings.kind, settings.category.name, r.title);
    }

    LoopbackSite site;
    SiteProfile profile{siteHostsAt(site.host())};
    fixture::TemporaryDirectory temporary;
    const std::string& runDir = temporary.path();
    LibraryLayout layout{ByteText(runDir)};
    HarvestSettings settings{CategoryKind::finished, profile.category(CategoryKind::finished, 0)};
    HarvestCounters counters;
    RecordingView view;
    HarvestNetwork network;
    // Failures that are tried again wait 10 ms instead of a second.
    const ScopedValue<HttpLimits> retries = setDefaultHttpLimits([] {
        HttpLimits limits;
        limits.retryPauseMs = 10;
        return limits;
    }());
};

// A finished novel's whole archive is present at any size; an ongoing novel's only above its
// threshold and without the overwrite box.
TEST_F(NovelStepTest, PresenceFollowsTheKindTheOngoingThresholdAndTheOverwriteBox) {
    struct Case {
        CategoryKind kind;
        bool overwrite;
        int existingArchive;  // -1: none
        bool present;
    };
    const Case cases[] = {
        {CategoryKind::finished, true, 30001, true},   {CategoryKind::finished, true, 30000, true},
        {CategoryKind::finished, false, 1000, true},   {CategoryKind::finished, true, -1, false},
        {CategoryKind::ongoing, false, 300001, true},  {CategoryKind::ongoing, true, 300001, false},
        {CategoryKind::ongoing, false, 300000, false}, {CategoryKind::ongoing, false, 30001, false},
    };
    for (const auto& c : cases) {
        useKind(c.kind, c.overwrite);
        counters = {};
        const NovelRecord r = novel("测试小说");
        std::filesystem::remove(*nativePath(archiveOf(r)));
        if (c.existingArchive >= 0) {
            EXPECT_TRUE(writeFile(archiveOf(r), fixture::wholeArchive(c.existingArchive, 'o')));
        }
        const int before = site.count("/down/2011/100.rar");
        harvest(r);
        EXPECT_EQ(counters.presentCount, c.present ? 1 : 0) << c.existingArchive;
        EXPECT_EQ(counters.collectedCount, c.present ? 0 : 1) << c.existingArchive;
        EXPECT_EQ(site.count("/down/2011/100.rar") - before, c.present ? 0 : 1);
        EXPECT_EQ(fileSize(archiveOf(r)), c.present ? c.existingArchive : 45000);
    }
}

TEST_F(NovelStepTest, WritesTheRecordsAndTheProgressText) {
    counters.presentCount = 2;
    counters.collectedCount = 3;
    const NovelRecord r = novel("斗破苍穹");
    harvest(r);
    EXPECT_EQ(readFile(layout.synopsisFile(settings.kind, settings.category.name, r.title)),
              gbk("简介内容").str());
    EXPECT_EQ(readFile(layout.novelRecord(settings.kind, settings.category.name, r.title)),
              gbk("[斗破苍穹]\r\n作者=作者甲\r\n").str());
    EXPECT_EQ(iniRead(layout.libraryIndex(), gbk("小说"), r.title), archiveOf(r));
    EXPECT_EQ(readFile(layout.cover(r.title)).size(), 2500u);
    EXPECT_EQ(readFile(layout.cachedTextPage(r.title)), "text page");
    ASSERT_EQ(view.progress.size(), 1u);
    EXPECT_EQ(view.progress[0],
              gbk("标题：斗破苍穹 \r\n作者：作者甲\r\n压缩文件大小：45KB\r\n简介：简介内容\r\n\r\n"
                  "               共采集6篇小说，其中已存在2篇小说，本次成功采集4篇小说！  "
                  "正在采集已完结的玄幻小说..."));
    EXPECT_EQ(view.pauses, std::vector<int>{settings.responseDelay});

    // The ongoing kind's label; with one transfer at a time the requests come as text page,
    // cover, archive (with more in flight the first two may reach the site in either order).
    useKind(CategoryKind::ongoing);
    network.maxTransfers = 1;
    const auto requestsBefore = site.requests().size();
    harvest(novel("新书"));
    const auto requests = site.requests();
    ASSERT_EQ(requests.size() - requestsBefore, 3u);
    EXPECT_EQ(requests[requestsBefore], "/txt/100txt.html");
    EXPECT_EQ(requests[requestsBefore + 1], "/dianzishu/UploadPic/100.jpg");
    EXPECT_EQ(requests[requestsBefore + 2], "/down/2011/100.rar");
    EXPECT_EQ(textRight(view.progress.back(), textLength(gbk("正在采集连载中的玄幻奇幻小说..."))),
              gbk("正在采集连载中的玄幻奇幻小说..."));
}

// A present novel is not downloaded again, but its records are written anew and its progress
// text shows the size of the archive it has.
TEST_F(NovelStepTest, APresentNovelsRecordsAreWrittenAgain) {
    const NovelRecord r = novel("已有");
    ASSERT_TRUE(writeFile(archiveOf(r), fixture::wholeArchive(31499, 'o')));
    harvest(r);
    EXPECT_EQ(counters.presentCount, 1);
    EXPECT_TRUE(site.requests().empty());
    EXPECT_EQ(readFile(layout.synopsisFile(settings.kind, settings.category.name, r.title)),
              gbk("简介内容").str());
    EXPECT_EQ(iniRead(layout.libraryIndex(), gbk("小说"), r.title), archiveOf(r));
    ASSERT_EQ(view.progress.size(), 1u);
    EXPECT_NE(textFind(view.progress[0], gbk("压缩文件大小：31KB")), -1);
    // Changed records are written again on the next meeting.
    NovelRecord changed = r;
    changed.synopsis = gbk("新的简介");
    changed.author = gbk("作者乙");
    harvest(changed);
    EXPECT_EQ(readFile(layout.synopsisFile(settings.kind, settings.category.name, r.title)),
              gbk("新的简介").str());
    EXPECT_EQ(readFile(layout.novelRecord(settings.kind, settings.category.name, r.title)),
              gbk("[已有]\r\n作者=作者乙\r\n").str());
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(NovelStepTest, SizeInKilobytesRoundsHalvesUp) {
    struct Case {
        int bytes;
        const char* kb;
    };
    for (const Case& c : {Case{1499, "1"}, Case{1500, "2"}, Case{0, "0"}}) {
        site.answer("/down/2011/100.rar", fixture::wholeArchive(c.bytes, 'r'));
        const NovelRecord r = novel("大小");
        std::filesystem::remove(*nativePath(archiveOf(r)));
        harvest(r);
        EXPECT_NE(
            textFind(view.progress.back(), gbk("压缩文件大小：") + ByteText(c.kb) + ByteText("KB")),
            -1)
            << c.bytes;
    }
}

TEST_F(NovelStepTest, EmptySynopsisOrTitleWritesNothing) {
    NovelRecord r = novel("无简介");
    r.synopsis = ByteText();
    EXPECT_TRUE(writeFile(archiveOf(r), fixture::wholeArchive(30001, 'o')));
    harvest(r);
    EXPECT_EQ(counters.presentCount, 1);
    EXPECT_EQ(fileSize(layout.synopsisFile(settings.kind, settings.category.name, r.title)), -1);
    EXPECT_EQ(fileSize(layout.libraryIndex()), -1);
    EXPECT_TRUE(view.progress.empty());
    harvest(NovelRecord());
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(NovelStepTest, CoverIsFetchedUntilLargeEnoughWithinABound) {
    const NovelRecord r = novel("封面");
    // An existing cover of 2500 bytes (from any category) is not fetched again.
    EXPECT_TRUE(writeFile(layout.cover(r.title), std::string(2500, 'k')));
    harvest(r);
    EXPECT_EQ(site.count("/dianzishu/UploadPic/100.jpg"), 0);

    // A cover that stays small is asked for a few times, then the archive follows.
    site.answer("/dianzishu/UploadPic/200.jpg", "tiny");
    const NovelRecord small = novel("小封面", "200");
    site.answer("/down/2011/200.rar", fixture::wholeArchive(40000, 'r'));
    harvest(small);
    EXPECT_EQ(site.count("/dianzishu/UploadPic/200.jpg"), kCoverAttempts);
    EXPECT_EQ(fileSize(layout.cover(small.title)), 4);
    EXPECT_EQ(fileSize(archiveOf(small)), 40000);

    // No stem: neither text page nor cover, but the bare archive URL.
    NovelRecord noStem = novel("无编号", "");
    harvest(noStem);
    EXPECT_EQ(site.count("/down/2011/.rar"), 1);
    EXPECT_EQ(site.count("/txttxt.html"), 0);
}

TEST_F(NovelStepTest, AFailedRequestNeverReplacesWhatIsOnDisk) {
    useKind(CategoryKind::ongoing, true);
    const NovelRecord r = novel("连载");
    const std::string kept(400000, 'k');
    EXPECT_TRUE(writeFile(archiveOf(r), kept));
    EXPECT_TRUE(writeFile(layout.cover(r.title), "old cover"));
    site.answer("/down/2011/100.rar", "<html>server error</html>", 500);
    site.answer("/dianzishu/UploadPic/100.jpg", "", 200);
    harvest(r);
    EXPECT_EQ(readFile(archiveOf(r)), kept);
    EXPECT_EQ(readFile(layout.cover(r.title)), "old cover");
    // Counted as a failure, never as collected, and still recorded.
    EXPECT_EQ(counters.collectedCount, 0);
    EXPECT_EQ(counters.failedCount, 1);
    EXPECT_EQ(iniRead(layout.libraryIndex(), gbk("小说"), r.title), archiveOf(r));

    // Without an earlier file nothing is left that the library could take for an archive.
    const NovelRecord fresh = novel("新连载");
    harvest(fresh);
    EXPECT_EQ(fileSize(archiveOf(fresh)), -1);
    EXPECT_EQ(fileSize(layout.cover(fresh.title)), -1);
    EXPECT_EQ(counters.failedCount, 2);
    EXPECT_EQ(iniRead(layout.libraryIndex(), gbk("小说"), fresh.title), archiveOf(fresh));
    EXPECT_EQ(readFile(layout.synopsisFile(settings.kind, settings.category.name, fresh.title)),
              gbk("简介内容").str());
}

// Separators in a title become full-width characters of its file name: nothing leaves its folder.
TEST_F(NovelStepTest, UnsafeTitlesWriteNothingOutsideTheirDirectories) {
    for (const char* title : {"../../逃逸", "a/b", "..\\..\\x"}) {
        harvest(novel(title));
    }
    EXPECT_EQ(counters.collectedCount, 3);
    EXPECT_EQ(counters.failedCount, 0);
    const auto parent = std::filesystem::path(runDir).parent_path();
    EXPECT_FALSE(std::filesystem::exists(parent / "逃逸.rar"));
    const auto folder = std::filesystem::path(runDir) / "小说" / "完本" / "玄幻小说";
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
    EXPECT_TRUE(std::filesystem::exists(folder / "a／b.rar"));
    EXPECT_TRUE(std::filesystem::exists(folder / "..／..／逃逸.rar"));
    EXPECT_TRUE(std::filesystem::exists(folder / "..＼..＼x.rar"));
    // The index keeps each title itself as its key.
    EXPECT_EQ(iniRead(layout.libraryIndex(), gbk("小说"), gbk("a/b")),
              gbk((folder / "a／b.rar").string()));
}

// Ordinary titles with a character no file name may hold are stored under its full-width form,
// with the title itself as the index key and in the records; an author is recorded without the
// blanks around it; a title that still names no file fails with the reason why.
TEST_F(NovelStepTest, TitlesAndAuthorsAreStoredAsTheyCanBe) {
    struct NoteOutcomes : RecordingView {
        std::vector<NovelOutcome> outcomes;
        void novelCommitted(const NovelOutcome& outcome) override { outcomes.push_back(outcome); }
    } noted;
    const auto harvestNoted = [&](const NovelRecord& record) {
        HarvestContext run = context();
        HarvestTransfers transfers(network);
        harvestNovel(run, noted, transfers, record);
        return noted.outcomes.back();
    };
    const auto folder = std::filesystem::path(runDir) / "小说" / "完本" / "玄幻小说";
    const auto records = std::filesystem::path(runDir) / "小说" / "ini" / "完本" / "玄幻小说";
    struct Row {
        const char* title;
        const char* fileName;
    };
    for (const Row row : {Row{"谁是凶手?", "谁是凶手？"}, Row{"第二季: 归来", "第二季： 归来"}}) {
        SCOPED_TRACE(row.title);
        NovelRecord r = novel(row.title);
        r.author = gbk(" 醉尘 ");
        const NovelOutcome outcome = harvestNoted(r);
        EXPECT_EQ(outcome.result, NovelOutcome::Result::stored)
            << gbkToUtf8Lenient(outcome.reason.bytes());
        EXPECT_EQ(outcome.author, gbk("醉尘"));
        const auto archive = folder / (std::string(row.fileName) + ".rar");
        EXPECT_TRUE(std::filesystem::exists(archive));
        EXPECT_EQ(iniRead(layout.libraryIndex(), gbk("小说"), gbk(row.title)),
                  gbk(archive.string()));
        const ByteText record = gbk((records / (std::string(row.fileName) + ".ini")).string());
        EXPECT_EQ(iniRead(record, gbk(row.title), gbk("作者")), gbk("醉尘"));
    }
    for (const char* title : {"CON", "tab\there"}) {
        SCOPED_TRACE(title);
        const NovelOutcome outcome = harvestNoted(novel(title));
        EXPECT_EQ(outcome.result, NovelOutcome::Result::failed);
        EXPECT_EQ(outcome.reason, unsafeFileNameReason(gbk(title)));
        EXPECT_FALSE(outcome.reason.empty());
    }
}

// An archive that expands beyond the bounds is a failed download: nothing written, the reason
// said, the next novel harvested as ever.
TEST_F(NovelStepTest, ADecompressionBombIsAFailedDownload) {
    struct NoteOutcomes : RecordingView {
        std::vector<NovelOutcome> outcomes;
        void novelCommitted(const NovelOutcome& outcome) override { outcomes.push_back(outcome); }
    } noted;
    site.answer("/down/2011/200.rar", fixture::bzip2Bomb(96));
    for (const NovelRecord& r : {novel("炸弹", "200"), novel("好书", "100")}) {
        HarvestContext run = context();
        HarvestTransfers transfers(network);
        harvestNovel(run, noted, transfers, r);
    }
    ASSERT_EQ(noted.outcomes.size(), 2u);
    EXPECT_EQ(noted.outcomes[0].result, NovelOutcome::Result::failed);
    EXPECT_EQ(noted.outcomes[0].reason, gbk("压缩文件解压后过大"));
    EXPECT_EQ(fileSize(archiveOf(novel("炸弹", "200"))), -1);
    EXPECT_EQ(noted.outcomes[1].result, NovelOutcome::Result::stored);
    EXPECT_EQ(counters.collectedCount, 1);
    EXPECT_EQ(counters.failedCount, 1);
}

// A record or index entry that could be held but was not written fails the novel, as a failed
// archive write does: a downloaded novel and a present one alike. A title no profile file can
// hold as a key gets no entry and is no failure.
TEST_F(NovelStepTest, ARecordOrIndexThatCannotBeWrittenFailsTheNovel) {
    namespace fs = std::filesystem;
    const fs::path index = *nativePath(layout.libraryIndex());
    const fs::path records =
        *nativePath(layout.novelRecord(settings.kind, settings.category.name, gbk("x")));
    struct Case {
        const char* name;
        const char* title;
        bool present;
        bool indexIsDirectory;
        bool recordsAreAFile;
        int collected, presentCount, failed;
    };
    const Case cases[] = {
        {"index a directory", "一号", false, true, false, 0, 0, 1},
        {"index a directory, present", "二号", true, true, false, 0, 0, 1},
        {"record folder a file", "三号", false, false, true, 0, 0, 1},
        {"written", "四号", false, false, false, 1, 0, 0},
        {"present and written", "五号", true, false, false, 0, 1, 0},
        {"a key no profile file holds", "甲=乙", false, false, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(index);
        fs::remove_all(records.parent_path());
        fs::create_directory(records.parent_path());
        if (c.indexIsDirectory)
            fs::create_directory(index);
        if (c.recordsAreAFile) {
            fs::remove(records.parent_path());
            std::ofstream(records.parent_path()) << "a file";
        }
        const NovelRecord r = novel(c.title);
        if (c.present) {
            ASSERT_TRUE(writeFile(archiveOf(r), fixture::wholeArchive(30001, 'p')));
        }
        counters = {};
        harvest(r);
        EXPECT_EQ(counters.collectedCount, c.collected);
        EXPECT_EQ(counters.presentCount, c.presentCount);
        EXPECT_EQ(counters.failedCount, c.failed);
        if (c.failed > 0) {
            EXPECT_NE(textFind(summaryMessage(counters), gbk("其中1篇下载失败")), -1);
        }
    }
}

// A view that asks the run to stop once it has shown `stopAfter` progress texts.
class StoppingView : public RecordingView {
public:
    size_t stopAfter = 1;
    bool stopRequested() const override { return progress.size() >= stopAfter; }
};

// A stop ends the run between novels: the novels before are committed whole, nothing of the
// later ones is written, and the summary says the run was interrupted.
TEST_F(NovelStepTest, AStopEndsTheRunBetweenNovels) {
    const std::vector<fixture::Novel> novels = fixture::sampleNovels(6);
    site.answer("/wanben/xh/tuijian1.html",
                fixture::listingPage(profile, CategoryKind::finished, novels).str());
    for (const fixture::Novel& n : novels)
        site.answer("/down/2011/" + n.stem + ".rar", fixture::wholeArchive(40000, 'r'));
    for (const int transfers : {1, 4}) {
        SCOPED_TRACE(transfers);
        (void)deleteDirectory(layout.libraryDir());
        setUpLibrary(layout, profile);
        counters = {};
        network.maxTransfers = transfers;
        StoppingView stopping;
        stopping.stopAfter = 2;
        HarvestContext run = context();
        EXPECT_EQ(harvestCategory(run, stopping), 1);
        EXPECT_EQ(counters.collectedCount, 2);
        EXPECT_EQ(stopping.progress.size(), 2u);
        for (size_t i = 0; i < novels.size(); ++i) {
            const ByteText archive =
                layout.archive(settings.kind, settings.category.name, novels[i].title);
            EXPECT_EQ(fileSize(archive), i < 2 ? 40000 : -1) << i;
            EXPECT_EQ(iniRead(layout.libraryIndex(), gbk("小说"), novels[i].title).empty(), i >= 2)
                << i;
        }
    }
    // Asked before the fetch, the stop fetches nothing at all.
    StoppingView before;
    before.stopAfter = 0;
    // (Requests the runs above dropped may still reach the site: the listing page is looked at.)
    const int asked = site.count("/wanben/xh/tuijian1.html");
    HarvestContext run = context();
    harvestCategory(run, before);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(site.count("/wanben/xh/tuijian1.html"), asked);
    EXPECT_EQ(summaryMessage({0, 2, 1}, true),
              gbk("已中断，共采集3篇小说，其中已存在0篇小说，本次成功采集2篇小说！其中1篇下载失败，"
                  "是否查看文件？"));
}

class ListingFetchTest : public NovelStepTest {
protected:
    int fetchPages(const char* pageBox) {
        view.pageBox = ByteText(pageBox);
        HarvestTransfers transfers(network);
        return fetchListing(context(), view, transfers);
    }
};

TEST_F(ListingFetchTest, CountsDownAndStopsAtTheFirstShortPage) {
    struct Case {
        const char* pageBox;
        std::vector<int> pageSizes;  // sizes of pages 1, 2, 3 on the site
        int pageCount;
        int requested;
        const char* boxAfter;
        int pauses;
    };
    const Case cases[] = {
        {"3", {5000, 5000, 5000}, 3, 3, "0", 3},     {"3", {5000, 2999, 5000}, 3, 2, "1", 1},
        {"3", {3000, 3000, 3000}, 3, 3, "0", 3},  // exactly 3000 bytes does not end it
        {"2", {0, 5000, 5000}, 2, 1, "1", 0},     // a failed page ends it
        {"0", {5000, 5000, 5000}, 0, 0, "0", 0},     {"", {5000, 5000, 5000}, 0, 0, "", 0},
        {"abc", {5000, 5000, 5000}, 0, 0, "abc", 0}, {"2.9", {5000, 5000, 5000}, 2, 2, "0.9", 2},
    };
    for (const auto& c : cases) {
        for (int page = 1; page <= 3; ++page) {
            const std::string path = "/wanben/xh/tuijian" + std::to_string(page) + ".html";
            site.answer(path, std::string(c.pageSizes[page - 1], 'p'));
        }
        view.pauses.clear();
        const auto before = site.requests().size();
        EXPECT_EQ(fetchPages(c.pageBox), c.pageCount) << c.pageBox;
        // Pages after a short one may have been asked for ahead, but are never written.
        EXPECT_GE(static_cast<int>(site.requests().size() - before), c.requested) << c.pageBox;
        EXPECT_LE(static_cast<int>(site.requests().size() - before), c.pageCount) << c.pageBox;
        EXPECT_EQ(view.pageBox, ByteText(c.boxAfter)) << c.pageBox;
        EXPECT_EQ(static_cast<int>(view.pauses.size()), c.pauses) << c.pageBox;
        for (int page = 1; page <= 3; ++page) {
            EXPECT_EQ(fileSize(layout.listingPage(settings.category.name, page)),
                      page <= c.requested ? c.pageSizes[page - 1] : -1)
                << c.pageBox << " page " << page;
        }
        (void)deleteDirectory(layout.cacheDir());  // a fresh cache for the next case
        setUpLibrary(layout, profile);
    }
}

TEST_F(ListingFetchTest, AHarvestWalksEveryPageNumberAfterAShortPage) {
    const auto novels = fixture::sampleNovels(3);
    site.answer("/wanben/xh/tuijian1.html",
                fixture::listingPage(profile, CategoryKind::finished, novels).str());
    site.answer("/wanben/xh/tuijian2.html", "short");
    for (const auto& n : novels) {
        site.answer("/down/2011/" + n.stem + ".rar", fixture::wholeArchive(31000, 'r'));
        site.answer("/dianzishu/UploadPic/" + n.coverPath, std::string(2100, 'c'));
    }
    view.pageBox = ByteText("3");
    HarvestContext run = context();
    harvestCategory(run, view);
    EXPECT_EQ(counters.collectedCount, 3);
    EXPECT_EQ(fileSize(layout.listingPage(run.settings.category.name, 3)), -1);
    EXPECT_EQ(
        summaryMessage(counters),
        gbk("采集完成，共采集3篇小说，其中已存在0篇小说，本次成功采集3篇小说！是否查看文件？"));
    // A second run finds them all present and fetches no archive again.
    const auto before = site.requests().size();
    harvestCategory(run, view);
    EXPECT_EQ(counters.presentCount, 3);
    for (size_t i = before; i < site.requests().size(); ++i) {
        EXPECT_EQ(site.requests()[i].find("/down/"), std::string::npos);
    }
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// The run's windows, recorded.
class RecordingWindows : public HarvestWindows {
public:
    ByteText pageBox = ByteText("1");
    std::vector<std::string> events;
    std::vector<std::pair<ByteText, MessageStyle>> asked;
    Answer answer = Answer::ok;
    bool stop = false;

    ByteText pageBoxText() const override { return pageBox; }
    bool stopRequested() const override { return stop; }
    void setPageBoxText(const ByteText& text) override { pageBox = text; }
    void setProgressText(const ByteText&) override { note("progress"); }
    void pause(int) override {}
    void hideMainWindow() override { note("hide"); }
    void showProgressWindow() override { note("show progress"); }
    Answer ask(const ByteText& text, MessageStyle style) override {
        asked.emplace_back(text, style);
        note("ask");
        return answer;
    }
    void endProgram(int exitCode) override { note("end " + std::to_string(exitCode)); }
    void handOverToLibraryBrowser() override { note("hand over"); }

private:
    void note(const std::string& event) {
        if (events.empty() || events.back() != event)
            events.push_back(event);
    }
};

TEST_F(NovelStepTest, ARunEndsInTheSummaryQuestion) {
    site.answer(
        "/wanben/xh/tuijian1.html",
        fixture::listingPage(profile, CategoryKind::finished, fixture::sampleNovels(2)).str());
    for (const int i : {0, 1}) {
        site.answer("/down/2011/" + std::to_string(10000 + i) + ".rar",
                    fixture::wholeArchive(40000, 'r'));
    }
    struct Case {
        bool withCategory;
        Answer answer;
        RunEnd end;
        std::vector<std::string> events;
        bool cacheAfter;
    };
    const Case cases[] = {
        {false, Answer::ok, RunEnd::noCategory, {"ask"}, true},
        {true,
         Answer::cancel,
         RunEnd::cancelled,
         {"hide", "show progress", "progress", "ask", "end 0"},
         false},
        {true,
         Answer::ok,
         RunEnd::handedOver,
         {"hide", "show progress", "progress", "ask", "hand over"},
         true},
    };
    for (const auto& c : cases) {
        (void)deleteDirectory(layout.cacheDir());  // a fresh cache for the next case
        RecordingWindows windows;
        windows.answer = c.answer;
        settings.category =
            c.withCategory ? profile.category(CategoryKind::finished, 0) : Category();
        HarvestContext run = context();
        EXPECT_EQ(runHarvest(run, windows), c.end);
        EXPECT_EQ(windows.events, c.events);
        // The library is set up before anything else, even for a run that cannot start.
        EXPECT_TRUE(fileExists(layout.archiveDir(CategoryKind::ongoing, gbk("同人小说"))));
        EXPECT_EQ(fileExists(layout.cacheDir()), c.cacheAfter);
        ASSERT_FALSE(windows.asked.empty());
        EXPECT_EQ(windows.asked.back().second,
                  c.withCategory ? MessageStyle::question : MessageStyle::ok);
    }
    EXPECT_EQ(counters.collectedCount + counters.presentCount, 4);
}

// A cache that cannot be written is said as such, before the summary; a site that answers
// nothing is not taken for it.
TEST_F(NovelStepTest, ACacheThatCannotBeWrittenIsSaid) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool served;  // listing page 1
        bool cacheIsAFile;
        bool stopped;
        RunEnd end;
        const char* said;  // the message before the summary, if any
    };
    const ByteText cacheSaid = cacheUnwritableMessage();
    const ByteText unreachableSaid = unreachableMessage(profile);
    const Case cases[] = {
        {"缓存 a file", true, true, false, RunEnd::handedOver, "cache"},
        {"nothing from the site", false, false, false, RunEnd::unreachable, "site"},
        {"stopped before page 1 was stored", true, false, true, RunEnd::handedOver, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.served) {
            site.answer(
                "/wanben/xh/tuijian1.html",
                fixture::listingPage(profile, CategoryKind::finished, fixture::sampleNovels(2))
                    .str());
        } else {
            site.answer("/wanben/xh/tuijian1.html", "", 404);
        }
        const fs::path cache = *nativePath(layout.cacheDir());
        fs::remove_all(cache);
        if (c.cacheIsAFile)
            std::ofstream(cache) << "a file";
        RecordingWindows windows;
        windows.stop = c.stopped;
        HarvestContext run = context();
        EXPECT_EQ(runHarvest(run, windows), c.end);
        const bool summary = c.end == RunEnd::handedOver;
        ASSERT_EQ(windows.asked.size(), (c.said ? 1u : 0u) + (summary ? 1u : 0u));
        if (c.said) {
            EXPECT_EQ(windows.asked[0].first,
                      std::string(c.said) == "cache" ? cacheSaid : unreachableSaid);
            EXPECT_EQ(windows.asked[0].second, MessageStyle::information);
        }
        if (summary) {
            EXPECT_EQ(textFind(windows.asked.back().first, gbk("已中断")) == 1, c.stopped);
            EXPECT_EQ(windows.asked.back().second, MessageStyle::question);
        }
        fs::remove_all(cache);
    }
}

// A site that does not answer listing page 1 as its own is said to be unreachable, by its host,
// and the run leaves everything as it was: no folder, no cache, no summary.
TEST(UnreachableSite, IsSaidAndCreatesNothing) {
    HttpLimits quick;
    quick.connectTimeoutMs = 2000;
    quick.retryPauseMs = 10;
    const auto limits = setDefaultHttpLimits(quick);
    LoopbackSite site;
    site.answer("/wanben/xh/tuijian1.html", std::string(5000, 'x'));  // someone else's page
    site.answer("/wanben/ds/tuijian1.html", "busy", 503);
    const SiteProfile refusedProfile{siteHostsAt("127.0.0.1:1")};
    const SiteProfile siteProfile{siteHostsAt(site.host())};
    struct Case {
        const char* name;
        const SiteProfile& profile;
        int category;
        int requests;  // of listing page 1
    };
    const Case cases[] = {
        {"refused", refusedProfile, 0, 0},
        {"no list marker", siteProfile, 0, 1},
        {"always busy", siteProfile, 1, 3},
        {"not found", siteProfile, 2, 1},
    };
    for (const Case& c : cases) {
        const fixture::TemporaryDirectory temporary;
        const LibraryLayout layout{ByteText(temporary.path())};
        HarvestCounters counters;
        HarvestContext run{
            c.profile,
            layout,
            {CategoryKind::finished, c.profile.category(CategoryKind::finished, c.category)},
            counters,
            {}};
        RecordingWindows windows;
        const auto before = site.requests().size();
        EXPECT_EQ(runHarvest(run, windows), RunEnd::unreachable) << c.name;
        EXPECT_EQ(windows.events, std::vector<std::string>{"ask"}) << c.name;
        ASSERT_EQ(windows.asked.size(), 1u) << c.name;
        const std::string host = c.profile.catalogueBase().str().substr(7);
        EXPECT_EQ(windows.asked[0].first, gbk("无法连接网站：") + ByteText(host)) << c.name;
        EXPECT_EQ(windows.asked[0].second, MessageStyle::information) << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << c.name;
        EXPECT_EQ(static_cast<int>(site.requests().size() - before), c.requests) << c.name;
        EXPECT_EQ(counters.collectedCount + counters.failedCount, 0) << c.name;
    }
}

// Novels that share a title share their archive, cover and text page: with several transfers in
// flight the later one is still decided after the earlier one has been written, so it is found
// present exactly when one transfer at a time finds it present.
TEST(HarvestPipeline, EqualTitlesAreDecidedInTurn) {
    HttpLimits quick;
    quick.retryPauseMs = 10;  // the archive that answers 500 is tried again at once
    const auto limits = setDefaultHttpLimits(quick);
    LoopbackSite site;
    const SiteProfile profile{siteHostsAt(site.host())};
    std::vector<fixture::Novel> novels = fixture::sampleNovels(8);
    novels[3].title = novels[1].title;
    novels[5].title = novels[1].title;
    novels[6].title = novels[4].title;
    site.answer("/wanben/xh/tuijian1.html",
                fixture::listingPage(profile, CategoryKind::finished, novels).str());
    for (size_t i = 0; i < novels.size(); ++i) {
        const auto& n = novels[i];
        // Novel 4's archive fails: novel 6 of its title must then download it again.
        site.answer("/down/2011/" + n.stem + ".rar", fixture::wholeArchive(31000 + i, 'r'),
                    i == 4 ? 500 : 200);
        site.answer("/dianzishu/UploadPic/" + n.coverPath, std::string(i == 1 ? 100 : 2100, 'c'));
        site.answer("/txt/" + n.stem + "txt.html", "text " + n.stem);
    }
    struct Outcome {
        std::vector<ByteText> progress;
        std::vector<std::string> requests;
        HarvestCounters counters;
        std::map<std::string, std::string> files;
    };
    // The same run directory for both, so that the index's paths compare equal.
    const fixture::TemporaryDirectory temporary;
    const std::string runDir = temporary.native("run");
    const auto harvestWith = [&](int transfers) {
        std::filesystem::remove_all(runDir);
        std::filesystem::create_directory(runDir);
        const LibraryLayout layout{ByteText(runDir)};
        setUpLibrary(layout, profile);
        HarvestCounters counters;
        HarvestContext run{profile,
                           layout,
                           {CategoryKind::finished, profile.category(CategoryKind::finished, 0)},
                           counters,
                           {transfers}};
        RecordingView view;
        const auto before = site.requests().size();
        harvestCategory(run, view);
        Outcome outcome{view.progress, site.requests(), counters, {}};
        outcome.requests.erase(outcome.requests.begin(),
                               outcome.requests.begin() + static_cast<long>(before));
        std::sort(outcome.requests.begin(), outcome.requests.end());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(runDir)) {
            if (entry.is_regular_file())
                outcome.files[std::filesystem::relative(entry.path(), runDir)] =
                    *readFileNative(entry.path());
        }
        return outcome;
    };
    const Outcome one = harvestWith(1);
    const Outcome many = harvestWith(4);
    EXPECT_EQ(one.counters.presentCount, 2);  // novels 3 and 5 find novel 1's archive
    EXPECT_EQ(one.counters.failedCount, 1);   // novel 4; novel 6 then downloads the archive
    EXPECT_EQ(one.counters.collectedCount, 5);
    // Novel 1's cover stays small: each novel of its title asks for it again.
    EXPECT_EQ(std::count(one.requests.begin(), one.requests.end(),
                         "/dianzishu/UploadPic/" + novels[1].coverPath),
              kCoverAttempts);
    EXPECT_EQ(many.counters.presentCount, one.counters.presentCount);
    EXPECT_EQ(many.counters.failedCount, one.counters.failedCount);
    EXPECT_EQ(many.counters.collectedCount, one.counters.collectedCount);
    EXPECT_EQ(many.progress, one.progress);
    EXPECT_EQ(many.requests, one.requests);
    EXPECT_TRUE(many.files == one.files);
}

}  // namespace
}  // namespace lumora
