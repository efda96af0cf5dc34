// The file services of the platform layer as every platform must give them, run on Linux and,
// cross-built, on Windows: GBK names decoded whole (0x5C is also a trail byte), names GBK cannot
// hold left out, atomic writes, the index lock across writers, the temporaries' sweep, the
// cache's marks, the program's own folder and the places of site.ini.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/gbk.h"
#include "core/path.h"
#include "platform/cache_claim.h"
#include "platform/executable_file.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/program_install.h"
#include "platform/run_location.h"
#include "platform/site_settings_file.h"
#include "platform/writable_file.h"
#include "tests/support/temporary_directory.h"

#ifdef _WIN32
#include "platform/program_replace.h"
#include "platform/windows_file.h"
#endif

namespace lumora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// A constant instead of #ifdef lets the tests branch with a plain if, so both branches must
// compile on every platform.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Going through std::u8string makes std::filesystem take the bytes as UTF-8; a plain std::string
// would be read in the narrow native encoding, which on Windows is the active code page.
fs::path utf8Path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Titles whose GBK bytes hold 0x5C ("\") as a trail byte: 乗 is 81 5C, 嘰 87 5C, 孿 8C 5C.
constexpr const char* kBackslashTitles[] = {"乗", "嘰の孿", "表示乗.txt"};

// Each test gets its own temporary directory. native() gives a system path in UTF-8 for direct
// checks, and at() names the same place as ByteText, the form the platform functions take.
class NativeFilesTest : public ::testing::Test {
protected:
    // Stops the test before any file call when the temporary directory could not be made.
    void SetUp() override { ASSERT_FALSE(temporary_.path().empty()); }

    std::string native(std::string_view relative) const { return temporary_.native(relative); }
    ByteText at(std::string_view utf8Relative) const { return temporary_.at(utf8Relative); }

    // The names in a directory as the system lists them, UTF-8.
    std::set<std::string> namesIn(const std::string& directory) const {
        // Lists through std::filesystem rather than the code under test, so it shows what the
        // system really holds, including the temporaries that listFiles hides.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(utf8Path(directory))) {
            const std::u8string name = entry.path().filename().u8string();
            names.emplace(name.begin(), name.end());
        }
        return names;
    }

    // Writes past writeFile, so the platform layer has to find files it did not make, such as a
    // name GBK cannot hold.
    static void put(const std::string& path, std::string_view bytes) {
        std::ofstream(utf8Path(path), std::ios::binary) << bytes;
    }

    fixture::TemporaryDirectory temporary_;
};

// Each title takes the full round trip of write, read, size and existence. The system listing then
// has to show exactly the three names, with no extra directory and no shortened name.
TEST_F(NativeFilesTest, GbkNamesAreDecodedWholeNeverCutAtTheirBackslashBytes) {
    ASSERT_TRUE(createDirectory(at("乗")));
    for (const char* title : kBackslashTitles) {
        // The titles sit inside 乗, so the directory step also carries a 0x5C trail byte.
        const std::string relative = std::string("乗") + kPathSeparator + title;
        const ByteData data = "content of " + std::string(title);
        ASSERT_TRUE(writeFile(at(relative), data)) << title;
        EXPECT_EQ(readFile(at(relative)), data) << title;
        EXPECT_EQ(fileSize(at(relative)), static_cast<int>(data.size())) << title;
        EXPECT_TRUE(fileExists(at(relative))) << title;
        // The system holds the file under the very name, not under bytes cut at 0x5C.
        EXPECT_TRUE(fs::is_regular_file(utf8Path(native(relative)))) << title;
    }
    EXPECT_EQ(namesIn(native("乗")), (std::set<std::string>{"乗", "嘰の孿", "表示乗.txt"}));
    EXPECT_EQ(namesIn(temporary_.path()), std::set<std::string>{"乗"});
    std::set<std::string> listed;
    for (const ByteText& name : listFiles(at("乗"), gbk("*")))
        listed.insert(name.str());
    EXPECT_EQ(listed, (std::set<std::string>{gbk("乗").str(), gbk("嘰の孿").str(),
                                             gbk("表示乗.txt").str()}));
    // "*.TXT" is expected to match "表示乗.txt", so the pattern ignores the case of the extension.
    EXPECT_EQ(listFiles(at("乗"), gbk("*.TXT")), std::vector<ByteText>{gbk("表示乗.txt")});
    // A directory reports size 0, while a missing path reports -1 on the next line.
    EXPECT_EQ(fileSize(at("乗")), 0);  // a directory
    EXPECT_EQ(fileSize(at("乗") + gbk("x")), -1);
}

// The Korean name is written directly. Only plain.txt is listed because that name has no GBK form.
TEST_F(NativeFilesTest, NamesGbkCannotHoldAreLeftOutAndBadPathsNameNothing) {
    put(native("한국어.txt"), "korean");
    put(native("plain.txt"), "plain");
    EXPECT_EQ(listFiles(gbk(temporary_.path()), gbk("*.txt")),
              std::vector<ByteText>{gbk("plain.txt")});

    const ByteText folder = gbk(temporary_.path() + kPathSeparator);
    // Every path lies inside the temporary folder, yet each call must fail and yield nothing:
    // write false, read empty, size -1, no directory.
    const struct {
        const char* name;
        ByteText path;
    } refused[] = {
        {"bytes that are no GBK", folder + ByteText("\xFF\xFF")},
        {"a lone lead byte", folder + ByteText("a\x81")},
        {"a colon", folder + gbk("a:b")},
        {"a device name", folder + gbk("CON.txt")},
        {"a control byte", folder + ByteText("a\x01")},
        {"a parent step", folder + gbk("..") + ByteText(std::string(1, kPathSeparator)) + gbk("x")},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(writeFile(c.path, "x")) << c.name;
        EXPECT_EQ(readFile(c.path), "") << c.name;
        EXPECT_EQ(fileSize(c.path), -1) << c.name;
        EXPECT_FALSE(createDirectory(c.path)) << c.name;
    }
    // Only the two files put here remain, so no refused call created anything, not even under a
    // shortened or cleaned name.
    EXPECT_EQ(namesIn(temporary_.path()), (std::set<std::string>{"한국어.txt", "plain.txt"}));
}

// Rewrites with longer content, then makes the rename step fail. The old file must keep its bytes,
// the new name must not appear, and no temporary may remain.
TEST_F(NativeFilesTest, AWriteIsWholeOrNothingAndLeavesNoTemporaryBehind) {
    ASSERT_TRUE(writeFile(at("书.ini"), "old"));
    ASSERT_TRUE(writeFile(at("书.ini"), "new and longer"));  // over an existing file
    EXPECT_EQ(readFile(at("书.ini")), "new and longer");
    {
        // failing lives only until the closing brace. Both writes inside must fail while it lives.
        const auto failing = test_hooks::failRenames();
        EXPECT_FALSE(writeFile(at("书.ini"), "lost"));
        EXPECT_FALSE(writeFile(at("新.ini"), "lost"));
    }
    EXPECT_EQ(readFile(at("书.ini")), "new and longer");
    // One name only: the failed writes left neither a temporary nor 新.ini behind.
    EXPECT_EQ(namesIn(temporary_.path()), std::set<std::string>{"书.ini"});
    // A directory is never replaced by a file.
    ASSERT_TRUE(createDirectory(at("目录")));
    EXPECT_FALSE(writeFile(at("目录"), "x"));
    EXPECT_TRUE(fs::is_directory(utf8Path(native("目录"))));
}

TEST_F(NativeFilesTest, WritersOfOneIndexAtOnceLoseNoKey) {
    // Each writer holds the index's lock over reading, changing and writing it; appends and
    // whole rewrites (a new section) mix.
    const ByteText index = at("索引.ini");
    // 4 writers with 20 keys each gives 80 keys that must all survive.
    constexpr int kWriters = 4, kKeys = 20;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // w is copied because the loop changes it; index and the other names are captured by
        // reference and outlive the threads until the join below.
        writers.emplace_back([&, w] {
            for (int k = 0; k < kKeys; ++k) {
                // k = 0, 5, 10 and 15 go to each writer's own section 分类w, which the file does not
                // have yet. The other 16 keys go into the shared 小说 section.
                const ByteText section = gbk(k % 5 == 0 ? "分类" + std::to_string(w) : "小说");
                const ByteText key = gbk("书" + std::to_string(w) + "-" + std::to_string(k));
                EXPECT_TRUE(iniWrite(index, section, key, gbk("值" + std::to_string(k))));
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    // After the join every one of the 80 keys must read back its value. A read-modify-write
    // without the lock could drop another writer's key.
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeys; ++k) {
            const ByteText section = gbk(k % 5 == 0 ? "分类" + std::to_string(w) : "小说");
            const ByteText key = gbk("书" + std::to_string(w) + "-" + std::to_string(k));
            EXPECT_EQ(iniRead(index, section, key), gbk("值" + std::to_string(k))) << w << " " << k;
        }
    }
    // Nothing but the index is left, so whatever the writers made beside it is gone.
    EXPECT_EQ(namesIn(temporary_.path()), std::set<std::string>{"索引.ini"});
}

TEST_F(NativeFilesTest, AbandonedTemporariesAreSweptAndNeverListed) {
    ASSERT_TRUE(createDirectory(at("小说")));
    ASSERT_TRUE(createDirectory(at("小说/ini")));
    const std::string deep = std::string("小说") + kPathSeparator + "ini";
    // A temporary in the ~lumora-<number>-<number>.tmp form, two levels below the root given to
    // the sweep.
    put(native(deep + kPathSeparator + "~lumora-4242-7.tmp"), "half a write");
    // Not in that form, so the sweep must leave it.
    put(native(deep + kPathSeparator + "~lumora-x.tmp"), "not ours");
    put(native(deep + kPathSeparator + "书.ini"), "[s]\r\n");
    // Of the three files, two are listed: 书.ini and ~lumora-x.tmp.
    EXPECT_EQ(listFiles(at(deep), gbk("*")).size(), 2u);  // the temporary is never listed
    // The sweep is given only the root, so it has to descend into 小说/ini to find the temporary.
    removeAbandonedTemporaries(gbk(temporary_.path()));
    EXPECT_EQ(namesIn(native(deep)), (std::set<std::string>{"~lumora-x.tmp", "书.ini"}));
}

TEST_F(NativeFilesTest, DeletingADirectoryKeepsDotNamesAndRefusesRoots) {
    const std::string sep(1, kPathSeparator);
    ASSERT_TRUE(createDirectory(at("缓存")));
    ASSERT_TRUE(createDirectory(at("缓存" + sep + "乗")));
    put(native("缓存" + sep + "乗" + sep + "页1.htm"), "page");
    put(native("缓存" + sep + "封面.jpg"), "jpg");
    // A tree holding a subfolder and files goes away whole.
    EXPECT_TRUE(deleteDirectory(at("缓存")));
    EXPECT_FALSE(fs::exists(utf8Path(native("缓存"))));

    ASSERT_TRUE(createDirectory(at("缓存")));
    put(native("缓存" + sep + ".keep"), "hidden");
    put(native("缓存" + sep + "页.htm"), "page");
    // With a dot name present, the call reports false. It still removes 页.htm and keeps .keep,
    // along with the folder.
    EXPECT_FALSE(deleteDirectory(at("缓存")));
    EXPECT_EQ(namesIn(native("缓存")), std::set<std::string>{".keep"});

    // Roots in both path styles and blank text are refused on every platform.
    for (const char* root : {"/", "\\", "C:", "C:\\", "C:/", "  "})
        EXPECT_FALSE(deleteDirectory(gbk(root))) << root;
    EXPECT_FALSE(deleteDirectory(ByteText()));
}

TEST_F(NativeFilesTest, TheCacheGoesWithTheLastProgramThatMarkedIt) {
    const std::string sep(1, kPathSeparator);
    const ByteText cache = at("缓存");
    // claimCache creates the folder, which the next line relies on.
    claimCache(cache);
    ASSERT_TRUE(fs::is_directory(utf8Path(native("缓存"))));
    put(native("缓存" + sep + "页.htm"), "page");
    // The mark of a program that ended without releasing it holds nothing.
    put(native("缓存" + sep + ".lumora-in-use-999999"), "");
    EXPECT_TRUE(releaseCache(cache));
    EXPECT_FALSE(fs::exists(utf8Path(native("缓存"))));
    // A second release may return either result, so long as it leaves no folder behind.
    EXPECT_TRUE(releaseCache(cache) || !fs::exists(utf8Path(native("缓存"))));
}

TEST_F(NativeFilesTest, WritabilityAndRealPathsInsideTheLibrary) {
    const std::string sep(1, kPathSeparator);
    // A missing file counts as writable when its folder exists.
    EXPECT_TRUE(canWriteFile(at("新书.rar")));
    ASSERT_TRUE(createDirectory(at("书库")));
    EXPECT_FALSE(canWriteFile(at("书库")));                     // a directory
    EXPECT_FALSE(canWriteFile(at("没有" + sep + "新书.rar")));  // a missing directory
    EXPECT_TRUE(namesIn(native("书库")).empty());               // the probe is gone

    put(native("书库" + sep + "乗.txt"), "text");
    // Resolves the real path of a file and returns it only when the file lies inside the given
    // base folder.
    const auto inside = realFileInside(at("书库" + sep + "乗.txt"), at("书库"));
    ASSERT_TRUE(inside.has_value());
    EXPECT_TRUE(fs::equivalent(utf8Path(*inside), utf8Path(native("书库" + sep + "乗.txt"))));
    // The base 乗 does not exist here, so nothing lies inside it.
    EXPECT_FALSE(realFileInside(at("书库" + sep + "乗.txt"), at("乗")).has_value());
    EXPECT_FALSE(realFileInside(at("书库"), gbk(temporary_.path())).has_value());  // no file
    put(native("外.txt"), "outside");
    EXPECT_FALSE(realFileInside(at("外.txt"), at("书库")).has_value());
}

TEST_F(NativeFilesTest, TheProgramKnowsItsOwnFolderAndWhereItMayWrite) {
    const auto own = ownProgramDirectory();
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(isAbsolutePath(*own)) << *own;
    // The test program itself has to sit in the folder reported; its name gets .exe only on
    // Windows.
    const std::string program = std::string("native_files_tests") + (kWindows ? ".exe" : "");
    EXPECT_TRUE(fs::is_regular_file(utf8Path(*own) / program)) << *own;

    ASSERT_TRUE(createDirectory(at("程序")));
    EXPECT_TRUE(isWritableDirectory(native("程序")));
    put(native("文件"), "x");
    EXPECT_FALSE(isWritableDirectory(native("文件")));
    EXPECT_FALSE(isWritableDirectory(native("没有")));

    // The programs' folder when it may be written, with the path rules the library needs.
    RunLocationFacts facts;
    facts.programDirectory = native("程序");
    facts.programDirectoryWritable = true;
    const RunDirectoryDecision portable = decideRunDirectory(facts);
    EXPECT_EQ(portable.problem, RunDirectoryProblem::none);
    EXPECT_EQ(portable.runDirectory, at("程序"));
    // Not writable: the data folder, created on the first start.
    facts.programDirectoryWritable = false;
    facts.dataHome = native("数据");
    const RunDirectoryDecision data = decideRunDirectory(facts);
    EXPECT_EQ(data.problem, RunDirectoryProblem::none);
    EXPECT_EQ(data.runDirectory, gbk(native("数据") + kPathSeparator + "Lumora"));
    EXPECT_TRUE(fs::is_directory(utf8Path(native("数据") + kPathSeparator + "Lumora")));
    // A folder whose name GBK cannot hold is said, never used.
    facts.dataHome = native("한국");
    EXPECT_EQ(decideRunDirectory(facts).problem, RunDirectoryProblem::unnamable);
    EXPECT_FALSE(fs::exists(utf8Path(native("한국"))));
}

TEST(DataFolderOnThisPlatform, FollowsXdgDataHomeElseTheUsersOwnDataFolder) {
    if (kWindows) {
        // An absolute first argument gets "Lumora" appended. An empty or relative one falls back
        // to the home folder's local data place, with its slashes and trailing separator
        // normalised.
        EXPECT_EQ(dataFolder("D:\\数据", "C:\\Users\\读者"), "D:\\数据\\Lumora");
        EXPECT_EQ(dataFolder("", "C:\\Users\\读者"), "C:\\Users\\读者\\AppData\\Local\\Lumora");
        EXPECT_EQ(dataFolder("relative", "C:/Users/读者/"),
                  "C:\\Users\\读者\\AppData\\Local\\Lumora");
        // With no home and no absolute first argument the answer is empty. A POSIX path is not
        // absolute on Windows, and on POSIX a drive path is not absolute either.
        EXPECT_EQ(dataFolder("/unix/path", ""), "");
        // A share path counts as absolute.
        EXPECT_EQ(dataFolder("\\\\server\\share", ""), "\\\\server\\share\\Lumora");
        EXPECT_EQ(normalisedPath("C:\\"), "C:\\");
        EXPECT_TRUE(isRootPath("C:\\"));
    } else {
        EXPECT_EQ(dataFolder("/data", "/home/reader"), "/data/Lumora");
        EXPECT_EQ(dataFolder("", "/home/reader/"), "/home/reader/.local/share/Lumora");
        EXPECT_EQ(dataFolder("C:\\x", ""), "");
        EXPECT_EQ(normalisedPath("/"), "/");
        EXPECT_TRUE(isRootPath("/"));
    }
}

TEST_F(NativeFilesTest, SiteSettingsBesideTheProgramsThenInTheUsersFolder) {
    const std::string sep(1, kPathSeparator);
    if (kWindows) {
        EXPECT_EQ(
            siteSettingsCandidates("C:\\Lumora", "C:\\Users\\读者\\AppData\\Roaming",
                                   "C:\\Users\\读者", ""),
            (std::vector<std::string>{"C:\\Lumora\\site.ini",
                                      "C:\\Users\\读者\\AppData\\Roaming\\lumora\\site.ini"}));
        // With no roaming folder given, the roaming place is derived from the home folder.
        EXPECT_EQ(
            siteSettingsCandidates("C:\\Lumora", "", "C:\\Users\\读者", ""),
            (std::vector<std::string>{"C:\\Lumora\\site.ini",
                                      "C:\\Users\\读者\\AppData\\Roaming\\lumora\\site.ini"}));
    }
    // Read through the native API from a folder with a Chinese name.
    ASSERT_TRUE(createDirectory(at("程序")));
    ASSERT_TRUE(createDirectory(at("用户")));
    const std::string user = native("用户");
    // A file that is not site.ini, so it must not be mistaken for settings.
    put(native("用户" + sep + "乗"), "");  // not the file looked for
    // The user folder is passed as the second argument, so candidates[1] lies under 用户/lumora.
    const auto candidates = siteSettingsCandidates(native("程序"), user, "", "");
    ASSERT_EQ(candidates.size(), 2u);
    // When neither candidate exists the result is no problem and an empty file name: missing
    // settings are not an error.
    EXPECT_FALSE(loadSiteSettingsFrom(candidates).problem.has_value());
    EXPECT_EQ(loadSiteSettingsFrom(candidates).file, "");
    ASSERT_TRUE(createDirectory(at("用户" + sep + "lumora")));
    put(candidates[1], "[site]\r\nhosts = books.example\r\n");
    const LoadedSiteSettings loaded = loadSiteSettingsFrom(candidates);
    EXPECT_EQ(loaded.file, candidates[1]);
    EXPECT_FALSE(loaded.problem.has_value()) << loaded.problem.value_or("");
    EXPECT_EQ(loaded.settings.hosts.text, "books.example");
    // One beside the programs comes first; a folder in its place is refused, not skipped.
    ASSERT_TRUE(createDirectory(at("程序" + sep + "site.ini")));
    const LoadedSiteSettings refused = loadSiteSettingsFrom(candidates);
    EXPECT_EQ(refused.file, candidates[0]);
    EXPECT_TRUE(refused.problem.has_value());
}

TEST(ProgramsOfThisPlatform, OnlyTheFormatThisSystemStartsIsAProgram) {
    // Only the native format runs. Scripts count only where the system is not Windows.
    EXPECT_EQ(runsHere(ProgramFormat::pe), kWindows);
    EXPECT_EQ(runsHere(ProgramFormat::elf), !kWindows);
    EXPECT_EQ(runsHere(ProgramFormat::script), !kWindows);
    EXPECT_FALSE(runsHere(ProgramFormat::peOtherMachine));
    EXPECT_FALSE(runsHere(ProgramFormat::none));
}

#ifdef _WIN32
// Windows will not overwrite a program that runs: the update renames it aside, and a later start
// of ours removes what it left.
TEST_F(NativeFilesTest, AnUpdateReplacesARunningProgramAndALaterStartRemovesTheOldOne) {
    const std::string sep(1, kPathSeparator);
    ASSERT_TRUE(createDirectory(at("程序")));
    const std::string target = native("程序" + sep + "Lumora.exe");
    // running_program.exe is built beside this test program.
    const auto own = ownProgramDirectory();
    ASSERT_TRUE(own.has_value());
    // The copy runs from the target path, so the file being replaced is really in use.
    fs::copy_file(utf8Path(*own + sep + "running_program.exe"), utf8Path(target));
    const auto wideTarget = windows::wideText(target);
    ASSERT_TRUE(wideTarget);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = L"\"" + *wideTarget + L"\"";
    ASSERT_TRUE(::CreateProcessW(wideTarget->c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process));
    // running owns the process handle; the thread handle is closed at once because nothing waits
    // on it.
    const windows::Handle running(process.hProcess);
    ::CloseHandle(process.hThread);
    ::Sleep(500);
    ASSERT_EQ(::WaitForSingleObject(running.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    const std::string newBuild = "MZ new build";
    EXPECT_TRUE(native::replaceProgram(target, newBuild));
    EXPECT_EQ(readFile(at("程序" + sep + "Lumora.exe")), newBuild);
    // Replacing the file did not end the running process.
    EXPECT_EQ(::WaitForSingleObject(running.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // A second update while the first old build still runs sets the second aside as well.
    EXPECT_TRUE(native::replaceProgram(target, "MZ newer build"));
    EXPECT_EQ(readFile(at("程序" + sep + "Lumora.exe")), "MZ newer build");

    ::TerminateProcess(running.get(), 0);
    ::WaitForSingleObject(running.get(), 10000);
    // Once the process has ended and been waited for, both set-aside copies are removed and only
    // the current build remains.
    removeSetAsidePrograms(at("程序"));
    EXPECT_EQ(namesIn(native("程序")), std::set<std::string>{"Lumora.exe"});
}
#endif

}  // namespace
}  // namespace lumora
