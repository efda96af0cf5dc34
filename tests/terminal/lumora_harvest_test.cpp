// lumora-harvest as a process against the demo site: the library it builds, its exit statuses
// and its end on Ctrl+C.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "harvest/harvest_run.h"
#include "platform/files.h"
#include "platform/http.h"
#include "terminal/harvest_options.h"
#include "terminal/stop_request.h"
#include "terminal/terminal_view.h"
#include "tests/support/quiet_harvest_view.h"
#include "tests/support/temporary_directory.h"
#include "tests/terminal/child_program.h"
#include "tools/demo-site/archive_bytes.h"
#include "tools/demo-site/demo_site.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Every file below root by its path relative to root, with its content.
std::map<std::string, std::string> filesBelow(const std::string& root) {
    std::map<std::string, std::string> files;
    const fs::path base = utf8Path(root);
    if (!fs::exists(base))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[utf8Text(entry.path().lexically_relative(base))] = content.str();
    }
    return files;
}

std::vector<std::string> namesBelow(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& [path, content] : filesBelow(root))
        names.push_back(utf8Text(utf8Path(path).filename()));
    return names;
}

bool isTemporaryName(const std::string& name) {
    return name.rfind("~lumora-", 0) == 0 || name.ends_with(".tmp");
}

class LumoraHarvest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        ASSERT_GT(site_.start(0), 0);
    }

    fixture::ChildProgram start(std::vector<std::string> arguments, const std::string& name) {
        arguments.insert(arguments.end(), {"--site", site_.address()});
        // Never the data folder of whoever runs the tests.
        return fixture::ChildProgram(LUMORA_HARVEST, arguments, temp_.native(name),
                                     {{"XDG_DATA_HOME", temp_.native("data")}});
    }

    // How many archives the site has been asked for since its served paths were last cleared.
    long archivesAsked() const {
        const auto paths = site_.servedPaths();
        return std::count_if(paths.begin(), paths.end(),
                             [](const std::string& path) { return path.ends_with(".rar"); });
    }

    // Waits until the site has been asked for `count` archives; false when a minute passes first.
    bool waitForArchiveRequests(long count) const {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (archivesAsked() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return archivesAsked() >= count;
    }

    fixture::TemporaryDirectory temp_;
    demo::DemoSite site_;
};

TEST_F(LumoraHarvest, BuildsTheLibraryTheEngineBuildsAndSaysTheSameCounts) {
    const std::string library = temp_.native("terminal");
    fixture::ChildProgram child = start(
        {"--kind", "完本", "--category", "玄幻小说", "--pages", "2", "--library", library}, "run");
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.wait(120s), kExitStored);

    // The engine itself, into another run directory with the same settings.
    const std::string engineDir = temp_.native("engine");
    fs::create_directory(utf8Path(engineDir));
    HarvestCounters counters;
    HarvestSettings settings;
    settings.category = site_.profile().category(CategoryKind::finished, 0);
    HarvestContext run{site_.profile(), LibraryLayout(gbk(engineDir)), settings, counters, {}};
    setUpLibrary(run.layout, run.profile);
    fixture::QuietHarvestView view(2);
    harvestCategory(run, view);
    ASSERT_GT(counters.collectedCount, 20);

    // The same files with the same bytes; the index names the archives by full paths, which
    // differ by the run directory alone.
    auto made = filesBelow(library + "/小说");
    auto expected = filesBelow(engineDir + "/小说");
    std::string& index = made["ini/小说.ini"];
    for (size_t at; (at = index.find(library)) != std::string::npos;)
        index.replace(at, library.size(), engineDir);
    EXPECT_EQ(made.size(), expected.size());
    EXPECT_TRUE(made == expected);
    // Directories without files too: the whole set-up.
    size_t madeDirs = 0, expectedDirs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(utf8Path(library + "/小说")))
        madeDirs += entry.is_directory();
    for (const auto& entry : fs::recursive_directory_iterator(utf8Path(engineDir + "/小说")))
        expectedDirs += entry.is_directory();
    EXPECT_EQ(madeDirs, expectedDirs);

    // The page cache goes with the run; the summary is the batch edition's sentence.
    EXPECT_FALSE(fs::exists(utf8Path(library + "/缓存")));
    const std::string summary = "采集完成，共采集" + std::to_string(counters.collectedCount) +
                                "篇小说，其中已存在0篇小说，本次成功采集" +
                                std::to_string(counters.collectedCount) + "篇小说！\n";
    EXPECT_TRUE(child.output().ends_with(summary)) << child.output();
    // Standard output holds the summary alone; the progress lines are on standard error.
    EXPECT_EQ(child.output(), summary);
    EXPECT_NE(child.errors().find("[" + std::to_string(counters.collectedCount) + "/" +
                                  std::to_string(counters.collectedCount) + "] 采集 "),
              std::string::npos);

    // A second run finds every finished novel present, those with small archives too, and
    // downloads nothing.
    const auto small = std::count_if(expected.begin(), expected.end(), [](const auto& file) {
        return file.first.ends_with(".rar") && file.second.size() <= 30000;
    });
    ASSERT_GT(small, 0);
    site_.clearServedPaths();
    fixture::ChildProgram again = start(
        {"--category", "1", "--pages", "2", "--library", library, "--transfers", "1"}, "again");
    ASSERT_EQ(again.wait(120s), kExitStored);
    EXPECT_TRUE(again.output().ends_with(
        "采集完成，共采集" + std::to_string(counters.collectedCount) + "篇小说，其中已存在" +
        std::to_string(counters.collectedCount) + "篇小说，本次成功采集0篇小说！\n"))
        << again.output();
    for (const std::string& path : site_.servedPaths())
        EXPECT_FALSE(path.ends_with(".rar")) << path;
}

TEST_F(LumoraHarvest, ExitStatusSaysWhetherEveryDownloadWasStored) {
    const struct {
        const char* fault;
        int status;
        const char* said;
    } cases[] = {
        {"archive:truncate,every=3", kExitSomeFailed, "篇下载失败。"},
        // Whole transfers of the archive's size that are no whole archive.
        {"archive:cut,every=3", kExitSomeFailed, "篇下载失败。"},
        {"archive:html,every=4", kExitSomeFailed, "篇下载失败。"},
        // A cover is not a download of the novel: the run still stores every archive.
        {"cover:error,status=500", kExitStored, "采集完成"},
        {"listing:short,page=1", kExitSiteUnreachable, "采集完成，共采集0篇小说"},
    };
    for (const auto& c : cases) {
        site_.setFaults({*demo::parseFaultRule(c.fault)});
        const std::string name = "case" + std::to_string(&c - cases);
        fixture::ChildProgram child =
            start({"--category", "2", "--library", temp_.native(name)}, name);
        EXPECT_EQ(child.wait(120s), c.status) << c.fault;
        const std::string said = child.output() + child.errors();
        EXPECT_NE(said.find(c.said), std::string::npos) << c.fault << said;
    }

    // A cache that cannot be written is said as such, not blamed on the site.
    site_.setFaults({});
    const std::string blocked = temp_.native("blocked");
    fs::create_directories(utf8Path(blocked));
    std::ofstream(utf8Path(blocked + "/缓存")) << "a file";
    fixture::ChildProgram unwritable = start({"-c", "1", "--library", blocked}, "blocked");
    EXPECT_EQ(unwritable.wait(60s), kExitCacheUnwritable);
    EXPECT_NE(unwritable.errors().find("缓存文件夹无法写入"), std::string::npos)
        << unwritable.errors();
    EXPECT_EQ(unwritable.errors().find("列表第1页"), std::string::npos) << unwritable.errors();

    // A library folder that no library path may hold is refused before anything is made.
    fixture::ChildProgram refused = start({"-c", "1", "--library", temp_.native("a:b")}, "colon");
    EXPECT_EQ(refused.wait(60s), kExitNoLibrary);
    EXPECT_FALSE(fs::exists(temp_.native("a:b")));

    // Nobody answers at all.
    const std::string address = site_.address();
    site_.stop();
    fixture::ChildProgram child = fixture::ChildProgram(
        LUMORA_HARVEST, {"-c", "1", "--library", temp_.native("none"), "--site", address},
        temp_.native("none"));
    EXPECT_EQ(child.wait(60s), kExitSiteUnreachable);
    EXPECT_NE(child.errors().find("无法连接网站：" + address + "（列表第1页没有取到：http://"),
              std::string::npos)
        << child.errors();
    // Not even the library folder was made.
    EXPECT_FALSE(fs::exists(temp_.native("none")));
}

// The user's site.ini names the site and its politeness; --site wins over its hosts.
TEST_F(LumoraHarvest, TheUsersSiteSettingsCountAndSiteWinsOverThem) {
    const std::string config = temp_.native("config");
    fs::create_directories(config + "/lumora");
    std::ofstream(config + "/lumora/site.ini")
        << "[site]\nhosts = 127.0.0.1:1\n[network]\npause_ms = 100\n";
    const std::map<std::string, std::string> environment = {{"XDG_DATA_HOME", temp_.native("data")},
                                                            {"XDG_CONFIG_HOME", config}};
    fixture::ChildProgram given(LUMORA_HARVEST,
                                {"-c", "1", "-l", temp_.native("given"), "--site", site_.address()},
                                temp_.native("given"), environment);
    ASSERT_EQ(given.wait(120s), kExitStored) << given.errors();
    // The pause before every request holds the requests apart.
    const auto log = site_.servedLog();
    ASSERT_GT(log.size(), 10u);
    EXPECT_GE(log.back().second - log.front().second, (log.size() - 1) * 90ms);

    fixture::ChildProgram named(LUMORA_HARVEST, {"-c", "1", "-l", temp_.native("named")},
                                temp_.native("named"), environment);
    EXPECT_EQ(named.wait(120s), kExitSiteUnreachable);
    EXPECT_NE(named.errors().find("无法连接网站：127.0.0.1:1"), std::string::npos)
        << named.errors();
    EXPECT_FALSE(fs::exists(temp_.native("named")));
}

// --check reads the library's archives, names the broken ones with the reason and ends with its
// own status; the next harvest fetches them again and the check then finds the library whole.
TEST_F(LumoraHarvest, CheckNamesBrokenArchivesUntilAHarvestReplacesThem) {
    const std::string library = temp_.native("checked");
    const std::vector<std::string> harvestArguments = {"--category", "2", "--library", library};
    ASSERT_EQ(start(harvestArguments, "first").wait(120s), kExitStored);
    fixture::ChildProgram whole = start({"--check", "--library", library}, "whole");
    ASSERT_EQ(whole.wait(60s), kExitStored) << whole.output();
    const auto archives = filesBelow(library + "/小说/完本");
    ASSERT_GT(archives.size(), 10u);
    EXPECT_TRUE(whole.output().ends_with("共检查" + std::to_string(archives.size()) +
                                         "个压缩文件，全部完整。\n"))
        << whole.output();

    // One archive cut short, one overwritten by a page, both above the size threshold.
    std::vector<std::string> broken;
    for (const auto& [path, content] : archives) {
        if (content.size() > 70000 && broken.size() < 2) {
            std::ofstream(utf8Path(library + "/小说/完本/" + path), std::ios::binary)
                << (broken.empty() ? content.substr(0, content.size() * 2 / 3)
                                   : "<html>" + std::string(content.size(), ' ') + "</html>");
            broken.push_back(path);
        }
    }
    ASSERT_EQ(broken.size(), 2u);
    fixture::ChildProgram found = start({"--check", "--library", library}, "found");
    EXPECT_EQ(found.wait(60s), kExitBrokenArchives);
    EXPECT_NE(found.output().find(broken[0] + "：压缩文件不完整\n"), std::string::npos)
        << found.output();
    EXPECT_NE(found.output().find(broken[1] + "：不是压缩文件\n"), std::string::npos)
        << found.output();
    EXPECT_NE(found.output().find("其中2个不完整"), std::string::npos) << found.output();
    // With --json: an object per broken archive, then the summary; the sentences on standard
    // error.
    fixture::ChildProgram json = start({"--check", "--json", "--library", library}, "checkjson");
    EXPECT_EQ(json.wait(60s), kExitBrokenArchives);
    const std::string prefix = "{\"type\":\"archive\",\"archive\":\"" + library + "/小说/完本/";
    EXPECT_EQ(json.output(), prefix + broken[0] + "\",\"reason\":\"压缩文件不完整\"}\n" + prefix +
                                 broken[1] + "\",\"reason\":\"不是压缩文件\"}\n" +
                                 "{\"type\":\"summary\",\"checked\":" +
                                 std::to_string(archives.size()) + ",\"broken\":2,\"exit\":8}\n");
    EXPECT_NE(json.errors().find("其中2个不完整"), std::string::npos) << json.errors();
    // Narrowed to the other kind or another category, nothing is broken.
    EXPECT_EQ(start({"--check", "--kind", "连载中", "--library", library}, "ongoing").wait(60s),
              kExitStored);
    EXPECT_EQ(start({"--check", "-c", "1", "--library", library}, "other").wait(60s), kExitStored);
    EXPECT_EQ(start({"--check", "-c", "2", "--library", library}, "narrow").wait(60s),
              kExitBrokenArchives);
    // The check deletes nothing.
    EXPECT_EQ(filesBelow(library + "/小说/完本").size(), archives.size());

    ASSERT_EQ(start(harvestArguments, "again").wait(120s), kExitStored);
    EXPECT_TRUE(filesBelow(library + "/小说/完本") == archives);
    EXPECT_EQ(start({"--check", "--library", library}, "after").wait(60s), kExitStored);
}

TEST_F(LumoraHarvest, CtrlCDuringASlowArchiveKeepsTheCommittedNovelsAndNothingCut) {
    // The third novel's archive trickles for many seconds (faults pick novels by their ordinal
    // in the whole catalogue). One transfer at a time, so novels 1 and 2 are committed when the
    // third archive is asked for.
    const auto novels = site_.catalogue().page(CategoryKind::finished, 2, 1);
    ASSERT_GE(novels.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_FALSE(novels[i].title.empty() || novels[i].synopsis.empty());
    const std::string every = std::to_string(novels[2].ordinal);
    ASSERT_NE(novels[0].ordinal % novels[2].ordinal, 0);
    site_.setFaults({*demo::parseFaultRule("archive:slow,chunk=512,delay=200,every=" + every)});
    const std::string library = temp_.native("lib");
    fixture::ChildProgram child =
        start({"--category", "3", "--library", library, "--transfers", "1"}, "run");
    ASSERT_TRUE(child.started());
    waitForArchiveRequests(3);
    ASSERT_EQ(archivesAsked(), 3);
    std::this_thread::sleep_for(300ms);  // well inside the slow body
    child.signal(SIGINT);
    // It ends at once, not when the archive has come, and by the signal.
    EXPECT_EQ(child.wait(5s), kExitInterrupted);
    EXPECT_EQ(child.endSignal(), SIGINT);
    EXPECT_NE(child.output().find("已中断，共采集2篇小说"), std::string::npos) << child.output();

    // The two committed archives are whole, the third was never written, and no temporary file
    // and no page cache is left.
    const std::string archives =
        library + "/小说/完本/" +
        gbkToUtf8Lenient(site_.profile().category(CategoryKind::finished, 2).name.bytes());
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < 2; ++i) {
        expected[gbkToUtf8Lenient(novels[i].title.bytes()) + ".rar"] =
            demo::archiveBytes(novels[i], site_.catalogue().seed());
    }
    EXPECT_TRUE(filesBelow(archives) == expected);
    for (const std::string& name : namesBelow(library))
        EXPECT_FALSE(isTemporaryName(name)) << name;
    EXPECT_FALSE(fs::exists(utf8Path(library + "/缓存")));
}

// Bodies that never end: with the real bounds a listing page or cover that goes on for ever ends
// at the 8 MB cap of pages at once; an archive at 1.5 kB/s, above the stall floor, ends at the
// time bound (shortened here, in the engine the terminal harvest runs, with its own waits).
TEST_F(LumoraHarvest, EndlessBodiesEndWithinTheirBounds) {
    const struct {
        const char* fault;
        int status;
        const char* said;
    } cases[] = {
        {"listing:endless,page=1", kExitSiteUnreachable, "无法连接网站"},
        {"cover:endless", kExitStored, "采集完成"},
    };
    for (const auto& c : cases) {
        site_.setFaults({*demo::parseFaultRule(c.fault)});
        const std::string name = "endless" + std::to_string(&c - cases);
        const auto started = std::chrono::steady_clock::now();
        fixture::ChildProgram child =
            start({"--category", "2", "--library", temp_.native(name)}, name);
        EXPECT_EQ(child.wait(120s), c.status) << c.fault;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << c.fault;
        const std::string said = child.output() + child.errors();
        EXPECT_NE(said.find(c.said), std::string::npos) << c.fault << said;
    }

    const auto novels = site_.catalogue().page(CategoryKind::finished, 4, 1);
    ASSERT_GE(novels.size(), 4u);
    site_.setFaults(
        {*demo::parseFaultRule("archive:endless-slow,every=" + std::to_string(novels[1].ordinal)),
         *demo::parseFaultRule("archive:endless,every=" + std::to_string(novels[3].ordinal))});
    HttpLimits bounded;
    bounded.lowSpeedSeconds = 2;
    bounded.archive = {std::int64_t{8} << 20, 1024};  // three seconds without a length
    const auto bounds = setDefaultHttpLimits(bounded);
    const std::string library = temp_.native("slow");
    fs::create_directory(utf8Path(library));
    HarvestCounters counters;
    HarvestSettings settings;
    settings.category = site_.profile().category(CategoryKind::finished, 4);
    HarvestContext run{site_.profile(), LibraryLayout(gbk(library)), settings, counters, {}};
    const StopAction neverStopped = [] {};
    run.network.take = [&neverStopped](HttpTransfers& transfers, HttpTransfers::Id id) {
        return takeUnlessStopped(transfers, id, neverStopped);
    };
    setUpLibrary(run.layout, run.profile);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TerminalView view(run, 1, out, false, neverStopped);
    const auto started = std::chrono::steady_clock::now();
    harvestCategory(run, view);
    std::fclose(out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    int endless = 0;
    for (const auto& n : novels) {
        if (n.title.empty() || n.synopsis.empty())
            continue;
        const bool cut = n.ordinal % novels[1].ordinal == 0 || n.ordinal % novels[3].ordinal == 0;
        endless += cut;
        EXPECT_EQ(
            fileSize(run.layout.archive(CategoryKind::finished, settings.category.name, n.title)),
            cut ? -1 : n.archiveSize)
            << n.title;
    }
    EXPECT_GE(endless, 2);
    EXPECT_EQ(counters.failedCount, endless);
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    if (from < text.size())
        parts.push_back(text.substr(from));
    return parts;
}

std::string hexOf(const std::string& text) {
    std::string hex;
    for (const char c : text) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        hex += digits;
    }
    return hex;
}

// Reads --json output with a real JSON parser, strictly (a line that is not one whole object, a
// raw control character in a string or bytes that are not UTF-8 fail it), and prints each object
// as tab-separated fields, texts that may hold anything as the hex of their UTF-8 bytes.
constexpr const char* kReadJsonLines = R"(
import json, sys
with open(sys.argv[1], encoding='utf-8') as lines:
    for line in lines:
        o = json.loads(line)
        if o['type'] == 'novel':
            print(o['result'], o.get('reason', '-'), o['title'].encode().hex(),
                  o['author'].encode().hex(), o['kind'], o['category'],
                  o['archive'].encode().hex(), o['bytes'], sep='\t')
        else:
            print('summary', o['found'], o['present'], o['stored'], o['failed'],
                  json.dumps(o['interrupted']), o['exit'], sep='\t')
)";

// --json over the category whose extra pages hold titles with line breaks and control
// characters, every fourth archive an HTML page: one object per novel in the listing's order,
// texts decoded from GBK exactly, the failed ones with their reason, and the summary last.
TEST_F(LumoraHarvest, JsonLinesHoldEveryNovelAndTheSummaryAndNothingElse) {
    const demo::HardCases& hard = site_.catalogue().hardCases();
    const int pages = hard.controlCharacterPage;
    ASSERT_GT(pages, 1);
    site_.setFaults({*demo::parseFaultRule("archive:html,every=4")});
    const std::string library = temp_.native("json");
    const CategoryKind kind = hard.hostileKind;
    const std::string category =
        gbkToUtf8Lenient(site_.profile().category(kind, hard.hostileCategory).name.bytes());
    fixture::ChildProgram child =
        start({"--kind", "ongoing", "--category", std::to_string(hard.hostileCategory + 1),
               "--pages", std::to_string(pages), "--library", library, "--json"},
              "json");
    ASSERT_EQ(child.wait(300s), kExitSomeFailed) << child.errors();
    fixture::ChildProgram parser(LUMORA_PYTHON3, {"-c", kReadJsonLines, temp_.native("json.out")},
                                 temp_.native("parsed"));
    ASSERT_EQ(parser.wait(60s), 0) << parser.errors() << child.output();
    const std::vector<std::string> lines = splitAt(parser.output(), '\n');

    std::vector<demo::NovelEntry> expected;
    for (int page = 1; page <= pages; ++page) {
        for (const demo::NovelEntry& novel :
             site_.catalogue().page(kind, hard.hostileCategory, page)) {
            if (!novel.title.empty() && !novel.synopsis.empty())
                expected.push_back(novel);
        }
    }
    ASSERT_EQ(lines.size(), expected.size() + 1) << parser.output();
    int stored = 0, failed = 0, unfit = 0;
    bool controlCharacters = false;
    for (size_t i = 0; i < expected.size(); ++i) {
        const demo::NovelEntry& novel = expected[i];
        const std::string title = gbkToUtf8Lenient(novel.title.bytes());
        controlCharacters |=
            std::any_of(title.begin(), title.end(), [](char c) { return c >= 0 && c < 0x20; });
        const std::vector<std::string> fields = splitAt(lines[i], '\t');
        ASSERT_EQ(fields.size(), 8u) << lines[i];
        EXPECT_EQ(fields[2], hexOf(title)) << i;
        EXPECT_EQ(fields[3], hexOf(gbkToUtf8Lenient(novel.author.bytes()))) << i;
        EXPECT_EQ(fields[4], "连载中");
        EXPECT_EQ(fields[5], category);
        if (fields[0] == "stored") {
            ++stored;
            EXPECT_EQ(fields[1], "-");
            EXPECT_EQ(fields[7], std::to_string(novel.archiveSize)) << title;
        } else {
            ASSERT_EQ(fields[0], "failed") << lines[i];
            ++failed;
            EXPECT_NE(fields[1], "-");
            EXPECT_FALSE(fields[1].empty());
            // Said at the end on standard error too.
            EXPECT_NE(child.errors().find("下载失败：" + title + "（" + fields[1] + "）\n"),
                      std::string::npos)
                << title;
        }
        // A title that can name no file fails for that, whatever its archive.
        const ByteText nameReason = unsafeFileNameReason(novel.title);
        if (!nameReason.empty()) {
            EXPECT_EQ(fields[1], gbkToUtf8Lenient(nameReason.bytes())) << title;
            unfit += fields[0] == "failed";
        } else if (novel.ordinal % 4 == 0) {
            EXPECT_EQ(fields[1], "不是压缩文件") << title;
        } else {
            unfit += fields[0] == "failed";
        }
    }
    EXPECT_TRUE(controlCharacters);
    EXPECT_GT(stored, 0);
    EXPECT_GT(failed, unfit);
    EXPECT_EQ(lines.back(), "summary\t" + std::to_string(expected.size()) + "\t0\t" +
                                std::to_string(stored) + "\t" + std::to_string(failed) +
                                "\tfalse\t" + std::to_string(kExitSomeFailed));
    // The summary sentence went to standard error with the progress.
    EXPECT_NE(child.errors().find("本次成功采集" + std::to_string(stored) + "篇小说"),
              std::string::npos)
        << child.errors();
}

// What each level of talk puts on standard error; standard output holds the summary alone.
TEST_F(LumoraHarvest, QuietAndVerboseSayWhatTheyPromiseOnStandardError) {
    site_.setFaults({*demo::parseFaultRule("archive:html,every=4")});
    const struct {
        const char* option;
        bool progress;
        bool detail;
    } cases[] = {{"--quiet", false, false}, {"--delay=1", true, false}, {"-v", true, true}};
    for (const auto& c : cases) {
        const std::string name = std::string("talk") + std::to_string(&c - cases);
        fixture::ChildProgram child =
            start({c.option, "--category", "2", "--library", temp_.native(name)}, name);
        ASSERT_EQ(child.wait(120s), kExitSomeFailed) << c.option;
        const std::vector<std::string> out = splitAt(child.output(), '\n');
        ASSERT_EQ(out.size(), 1u) << child.output();
        EXPECT_TRUE(out[0].starts_with("采集完成，") && out[0].ends_with("篇下载失败。")) << out[0];

        // The failed downloads come last, each with the reason.
        const std::vector<std::string> err = splitAt(child.errors(), '\n');
        size_t failures = 0;
        while (failures < err.size() && err[err.size() - 1 - failures].starts_with("下载失败："))
            ++failures;
        ASSERT_GT(failures, 0u) << c.option << child.errors();
        for (size_t i = err.size() - failures; i < err.size(); ++i)
            EXPECT_TRUE(err[i].ends_with("（不是压缩文件）")) << err[i];
        if (!c.progress) {
            EXPECT_EQ(failures, err.size()) << child.errors();
            continue;
        }
        EXPECT_NE(child.errors().find(" -> "), std::string::npos) << c.option;
        EXPECT_NE(child.errors().find("列表页 1/1\n"), std::string::npos) << c.option;
        size_t failedLines = 0, storedLines = 0;
        for (const std::string& line : err) {
            const bool isFailed =
                line.starts_with("[") && line.find("] 失败 ") != std::string::npos;
            failedLines += isFailed;
            storedLines += line.starts_with("[") && line.find("] 采集 ") != std::string::npos;
            if (isFailed && c.detail) {
                EXPECT_TRUE(line.ends_with("（不是压缩文件）")) << line;
            }
            if (line.find("] 采集 ") != std::string::npos) {
                EXPECT_EQ(line.ends_with(" 字节）"), c.detail) << line;
            }
        }
        EXPECT_EQ(failedLines, failures) << c.option;
        EXPECT_GT(storedLines, 0u) << c.option;
    }
}

// SIGTERM ends a run as Ctrl+C does, with its own status.
TEST_F(LumoraHarvest, SigtermEndsWithStatus143) {
    site_.setFaults({*demo::parseFaultRule("archive:slow,chunk=512,delay=200")});
    fixture::ChildProgram child =
        start({"--category", "3", "--library", temp_.native("term"), "--transfers", "1"}, "term");
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(waitForArchiveRequests(1));
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(5s), kExitTerminated);
    EXPECT_EQ(child.endSignal(), SIGTERM);
    EXPECT_NE(child.output().find("已中断"), std::string::npos) << child.output();

    // With --json the summary object says so, and standard output still ends with a whole line.
    site_.clearServedPaths();
    fixture::ChildProgram json =
        start({"--category", "3", "--library", temp_.native("term"), "--transfers", "1", "--json"},
              "termjson");
    ASSERT_TRUE(json.started());
    ASSERT_TRUE(waitForArchiveRequests(1));
    json.signal(SIGTERM);
    EXPECT_EQ(json.wait(5s), kExitTerminated);
    EXPECT_TRUE(json.output().ends_with(",\"interrupted\":true,\"exit\":143}\n")) << json.output();
    EXPECT_NE(json.errors().find("已中断"), std::string::npos) << json.errors();
}

// Signals that come together are one request: the run says its summary once, whole, and then
// ends by the signal that asked for the stop (of signals pending together, the system hands
// over SIGINT first); --json's "found" counts the novels found before any was committed.
TEST_F(LumoraHarvest, SignalsTogetherEndTheRunOnceByTheFirstSignal) {
    site_.setFaults({*demo::parseFaultRule("archive:slow,chunk=512,delay=200")});
    const struct {
        std::vector<int> signals;
        int endedBy;
    } cases[] = {
        {{SIGINT}, SIGINT},
        {{SIGINT, SIGINT}, SIGINT},
        {{SIGTERM, SIGTERM}, SIGTERM},
        {{SIGINT, SIGTERM, SIGINT}, SIGINT},
    };
    for (const auto& c : cases) {
        const std::string name = "together" + std::to_string(&c - cases);
        site_.clearServedPaths();
        fixture::ChildProgram child = start(
            {"--category", "3", "--library", temp_.native(name), "--transfers", "1", "--json"},
            name);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(waitForArchiveRequests(1));
        for (const int signal : c.signals)
            child.signal(signal);
        EXPECT_EQ(child.wait(10s), 128 + c.endedBy) << name;
        EXPECT_EQ(child.endSignal(), c.endedBy) << name;

        const std::string errors = child.errors();
        const size_t foundAt = errors.find("找到 ");
        ASSERT_NE(foundAt, std::string::npos) << errors;
        const int found = std::stoi(errors.substr(foundAt + 6));
        ASSERT_GT(found, 1);
        EXPECT_EQ(child.output(), "{\"type\":\"summary\",\"found\":" + std::to_string(found) +
                                      ",\"present\":0,\"stored\":0,\"failed\":0,\"interrupted\":"
                                      "true,\"exit\":" +
                                      std::to_string(128 + c.endedBy) + "}\n")
            << name;
        const auto sentence = errors.find("已中断，共采集0篇小说");
        EXPECT_NE(sentence, std::string::npos) << errors;
        EXPECT_EQ(errors.find("已中断", sentence + 1), std::string::npos) << errors;
    }
}

// Whatever ends a --json run, standard output ends with the summary object, which says why.
TEST_F(LumoraHarvest, JsonEndsWithTheSummaryObjectAlsoWhenTheRunCannotStart) {
    const std::string blocker = temp_.native("a-file");
    std::ofstream(utf8Path(blocker)) << "not a folder";
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* error;
    } cases[] = {
        {{"--json", "-c", "1", "--pages", "x"}, kExitUsage, "“x”不是整数"},
        {{"-c", "1", "--json", "--unknown"}, kExitUsage, "多余的参数：--unknown"},
        {{"--json", "-c", "99"}, kExitUsage, "没有这个分类：99（完本）"},
        {{"--json", "-c", "1", "--library", temp_.native("a:b")},
         kExitNoLibrary,
         "书库路径不能使用的字符"},
        {{"--json", "-c", "1", "--library", blocker}, kExitNoLibrary, "那里已有一个同名的文件"},
        {{"--json", "-c", "1", "--library", blocker + "/below"},
         kExitNoLibrary,
         "无法创建这个文件夹"},
        {{"--json", "--check", "--library", blocker}, kExitNoLibrary, "那里已有一个同名的文件"},
        {{"--json", "--check", "-c", "99"}, kExitUsage, "没有这个分类：99（完本）"},
    };
    for (const auto& c : cases) {
        const std::string name = "early" + std::to_string(&c - cases);
        fixture::ChildProgram child = start(c.arguments, name);
        ASSERT_EQ(child.wait(60s), c.status) << name << child.errors();
        const std::string out = child.output();
        const std::string counts = c.arguments[1] == "--check"
                                       ? "\"checked\":0,\"broken\":0,"
                                       : "\"found\":0,\"present\":0,\"stored\":0,\"failed\":0,"
                                         "\"interrupted\":false,";
        EXPECT_TRUE(out.starts_with("{\"type\":\"summary\"," + counts +
                                    "\"exit\":" + std::to_string(c.status)))
            << name << out;
        EXPECT_TRUE(out.ends_with("}\n")) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        if (c.error != nullptr) {
            EXPECT_NE(out.find(",\"error\":\""), std::string::npos) << out;
            EXPECT_NE(out.find(c.error), std::string::npos) << out;
            EXPECT_NE(child.errors().find(c.error), std::string::npos) << child.errors();
        }
    }

    // Nobody answers at all.
    const std::string address = site_.address();
    site_.stop();
    fixture::ChildProgram child = fixture::ChildProgram(
        LUMORA_HARVEST, {"-c", "1", "--json", "--library", temp_.native("none"), "--site", address},
        temp_.native("none"));
    EXPECT_EQ(child.wait(60s), kExitSiteUnreachable);
    EXPECT_TRUE(child.output().starts_with(
        "{\"type\":\"summary\",\"found\":0,\"present\":0,\"stored\":0,\"failed\":0,"
        "\"interrupted\":false,\"exit\":4,\"error\":\"无法连接网站：" +
        address))
        << child.output();
}

// What a harvest draws on a terminal (its standard error on a pseudo-terminal) under TERM: the
// bar redrawn in place, with escape sequences only where the terminal takes them.
std::string drawnOnATerminal(fixture::TemporaryDirectory& temp, const std::string& name,
                             const std::string& term, std::vector<std::string> arguments) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return "no pseudo-terminal";
    const std::string slave = ::ptsname(master);
    // Held open here too, so that reading the master never sees a hang-up before the end.
    const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    // The child's standard error goes to the path its output stem names.
    fs::create_symlink(slave, temp.native(name + ".err"));
    std::string drawn;
    std::atomic<bool> ended = false;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            pollfd ready = {master, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                const ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got > 0) {
                    drawn.append(buffer, static_cast<size_t>(got));
                    continue;
                }
            }
            if (ended)
                return;
        }
    });
    std::string failure;
    {
        // ChildProgram truncates and opens NAME.err: here the terminal.
        fixture::ChildProgram child(LUMORA_HARVEST, arguments, temp.native(name),
                                    {{"XDG_DATA_HOME", temp.native("data")}, {"TERM", term}});
        if (child.wait(120s) != kExitStored)
            failure = "the harvest failed: " + child.output();
    }
    std::this_thread::sleep_for(200ms);
    ended = true;
    reader.join();
    ::close(held);
    ::close(master);
    return failure.empty() ? drawn : failure;
}

TEST_F(LumoraHarvest, ADumbTerminalGetsCarriageReturnsAndNoEscapeSequences) {
    const std::vector<std::string> arguments = {"--category", "2", "--site", site_.address()};
    auto withLibrary = [&](const std::string& name) {
        std::vector<std::string> all = arguments;
        all.insert(all.end(), {"--library", temp_.native(name)});
        return all;
    };
    const std::string xterm = drawnOnATerminal(temp_, "xterm", "xterm", withLibrary("a"));
    EXPECT_NE(xterm.find("\r[#"), std::string::npos) << xterm;
    EXPECT_NE(xterm.find("\033[K"), std::string::npos) << xterm;
    const std::string dumb = drawnOnATerminal(temp_, "dumb", "dumb", withLibrary("b"));
    EXPECT_NE(dumb.find("\r[#"), std::string::npos) << dumb;
    EXPECT_EQ(dumb.find('\033'), std::string::npos) << dumb;
    EXPECT_NE(dumb.find("找到 "), std::string::npos) << dumb;
}

}  // namespace
}  // namespace lumora
