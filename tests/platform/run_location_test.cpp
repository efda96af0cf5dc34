#include "platform/run_location.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/gbk.h"
#include "tests/support/temporary_directory.h"
#include "tests/updater/write_protection.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

fs::path utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Sets an environment variable (or unsets it for nothing) until the guard goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DataFolder, FollowsXdgDataHomeWhenItIsAbsoluteElseTheHome) {
    const struct {
        const char* dataHome;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/data", "/home/u", "/data/Lumora"},
        {"/data/", "/home/u", "/data/Lumora"},
        {"", "/home/u", "/home/u/.local/share/Lumora"},
        {"relative/data", "/home/u/", "/home/u/.local/share/Lumora"},
        {"", "/", "/.local/share/Lumora"},
        {"", "", ""},
        {"", "home", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dataFolder(c.dataHome, c.home), c.folder) << c.dataHome << " " << c.home;
}

TEST(RunDirectoryChoice, PortableOnlyWhereTheProgramMayWriteAndWasNotInstalled) {
    const struct {
        const char* program;
        bool writable;
        const char* install;
        const char* dataHome;
        const char* runDirectory;
    } cases[] = {
        // A portable folder, writable: the library beside the programs.
        {"/opt/books", true, "/usr/bin", "", "/opt/books"},
        {"/opt/books/", true, "/usr/bin", "", "/opt/books"},
        // Installed for all users: not writable, or writable for root all the same.
        {"/usr/bin", false, "/usr/bin", "", "/home/u/.local/share/Lumora"},
        {"/usr/bin", true, "/usr/bin", "", "/home/u/.local/share/Lumora"},
        {"/usr/./bin/", true, "/usr/bin", "", "/home/u/.local/share/Lumora"},
        {"/usr/bin", true, "/usr/bin", "/x/data", "/x/data/Lumora"},
        // A folder nobody lets us write, wherever it is.
        {"/mnt/cdrom", false, "/usr/bin", "/x/data", "/x/data/Lumora"},
        {"/opt/books", true, "", "", "/opt/books"},
    };
    for (const auto& c : cases) {
        RunLocationFacts facts{c.program, c.writable, c.install, c.dataHome, "/home/u"};
        EXPECT_EQ(chooseRunDirectory(facts), c.runDirectory) << c.program << " " << c.writable;
        EXPECT_EQ(runsFromProgramDirectory(facts), std::string(c.runDirectory) == "/opt/books")
            << c.program;
    }
    // Without any data folder an installed program has none: the programs' folder is not its.
    EXPECT_EQ(chooseRunDirectory({"/usr/bin", true, "/usr/bin", "", ""}), "");
    EXPECT_EQ(chooseRunDirectory({"/usr/bin", false, "/usr/bin", "", ""}), "");
}

TEST(WritableDirectoryProbe, AsksAsAnOpenWouldForTheEffectiveUser) {
    fixture::TemporaryDirectory temp;
    ASSERT_FALSE(temp.path().empty());
    EXPECT_TRUE(isWritableDirectory(temp.path()));
    std::ofstream(temp.native("file")) << "x";
    EXPECT_FALSE(isWritableDirectory(temp.native("file")));
    EXPECT_FALSE(isWritableDirectory(temp.native("missing")));
    fs::create_directory(temp.native("locked"));
    {
        // For root too: without the capability to override the bits, the bits decide.
        fixture::WriteProtection protection(temp.native("locked"));
        if (protection.holds()) {
            EXPECT_FALSE(isWritableDirectory(temp.native("locked")));
        } else {
            ADD_FAILURE() << "this system lets us write into a directory without write bits";
        }
    }
    EXPECT_TRUE(isWritableDirectory(temp.native("locked")));
}

TEST(RunLocationFacts, ReadTheEnvironmentAndResolveTheInstallDirectory) {
    fixture::TemporaryDirectory temp;
    fs::create_directory(temp.native("real"));
    fs::create_directory_symlink(temp.native("real"), temp.native("link"));
    const std::string real = fs::canonical(temp.native("real")).string();
    {
        const ScopedEnvironment dataHome("XDG_DATA_HOME", "/x/data");
        const ScopedEnvironment home("HOME", nullptr);
        const RunLocationFacts facts = gatherRunLocationFacts(real, temp.native("link"));
        EXPECT_EQ(facts.dataHome, "/x/data");
        EXPECT_FALSE(facts.home.empty());  // from the password database
        EXPECT_TRUE(facts.programDirectoryWritable);
        // A program in the install directory reached through a link is installed all the same.
        EXPECT_EQ(facts.installDirectory, real);
        EXPECT_EQ(chooseRunDirectory(facts), "/x/data/Lumora");
    }
    const ScopedEnvironment dataHome("XDG_DATA_HOME", nullptr);
    const ScopedEnvironment home("HOME", "/home/someone");
    EXPECT_EQ(gatherRunLocationFacts(real, "/usr/bin").home, "/home/someone");
    EXPECT_EQ(gatherRunLocationFacts(real, "/usr/bin").dataHome, "");

    // The running program's own directory holds its file.
    const auto own = ownProgramDirectory();
    ASSERT_TRUE(own);
    EXPECT_TRUE(fs::is_regular_file(utf8Path(*own + "/run_location_tests")));
}

TEST(RunDirectorySettling, CreatesTheDataFolderOnFirstStartOnly) {
    fixture::TemporaryDirectory temp;
    fs::create_directory(temp.native("programs"));
    RunLocationFacts facts{temp.native("programs"), false, "/usr/bin", temp.native("数据/share"),
                           "/home/u"};
    const std::string folder = temp.native("数据/share/Lumora");
    EXPECT_EQ(settleRunDirectory(facts), gbk(folder));
    EXPECT_TRUE(fs::is_directory(utf8Path(folder)));
    EXPECT_EQ(settleRunDirectory(facts), gbk(folder));  // a second start finds it

    // Portable: the program directory, and no data folder made.
    facts.programDirectoryWritable = true;
    facts.dataHome = temp.native("unused");
    EXPECT_EQ(settleRunDirectory(facts), gbk(temp.native("programs")));
    EXPECT_FALSE(fs::exists(temp.native("unused")));

    // A data folder that cannot be made, or that no GBK path can name, is none.
    facts.programDirectoryWritable = false;
    std::ofstream(temp.native("file")) << "x";
    facts.dataHome = temp.native("file");
    EXPECT_EQ(settleRunDirectory(facts), std::nullopt);
    facts.dataHome = temp.native("\xF0\x9F\x93\x9A");  // U+1F4DA, not in code page 936
    EXPECT_EQ(settleRunDirectory(facts), std::nullopt);
}

// Every program decides alike and says why a folder cannot be used; none falls back to the
// programs' folder, which root may write into.
TEST(RunDirectoryDecision, SaysWhyAndNeverFallsBackToTheProgramsFolder) {
    fixture::TemporaryDirectory temp;
    fs::create_directory(temp.native("programs"));
    std::ofstream(temp.native("file")) << "x";
    const std::string installed = temp.native("programs");
    const struct {
        const char* name;
        std::string dataHome;
        std::string home;
        RunDirectoryProblem problem;
        std::string directory;
        const char* said;  // a part of the text the programs show
    } cases[] = {
        {"usable", temp.native("data"), "/home/u", RunDirectoryProblem::none,
         temp.native("data/Lumora"), ""},
        {"Hangul", temp.native("한국어"), "/home/u", RunDirectoryProblem::unnamable,
         temp.native("한국어/Lumora"), "GBK 无法表示的字符"},
        {"colon", temp.native("a:b"), "/home/u", RunDirectoryProblem::unnamable,
         temp.native("a:b/Lumora"), "\\<>:\"|?*"},
        {"under a file", temp.native("file"), "/home/u", RunDirectoryProblem::cannotCreate,
         temp.native("file/Lumora"), "无法创建这个文件夹"},
        {"no home", "", "", RunDirectoryProblem::noDataFolder, "", "HOME"},
    };
    for (const auto& c : cases) {
        // Installed, and writable for this user (root, as a package's programs are for root).
        const RunLocationFacts facts{installed, true, installed, c.dataHome, c.home};
        const RunDirectoryDecision decision = decideRunDirectory(facts);
        EXPECT_EQ(decision.problem, c.problem) << c.name;
        EXPECT_EQ(decision.directory, c.directory) << c.name;
        EXPECT_EQ(decision.runDirectory.has_value(), c.problem == RunDirectoryProblem::none)
            << c.name;
        const std::string text = runDirectoryProblemText(decision);
        EXPECT_EQ(text.empty(), c.problem == RunDirectoryProblem::none) << c.name;
        EXPECT_NE(text.find(c.said), std::string::npos) << c.name << ": " << text;
        if (!c.directory.empty() && c.problem != RunDirectoryProblem::none) {
            EXPECT_NE(text.find(c.directory), std::string::npos) << c.name;
        }
    }
    // Nothing was written beside the programs.
    EXPECT_TRUE(fs::is_empty(utf8Path(installed)));
    EXPECT_FALSE(fs::exists(utf8Path(temp.native("한국어"))));
}

}  // namespace
}  // namespace lumora
