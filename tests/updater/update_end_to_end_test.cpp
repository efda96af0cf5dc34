// The whole update path with the real programs as separate processes: the batch edition finds a
// newer version, downloads the updater and starts it; the updater replaces the batch edition and
// starts the new build. The programs drive themselves through their test-only automation.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/update_documents.h"
#include "lumora_build_config.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/demo_site.h"
#include "tools/demo-site/program_signer.h"

extern char** environ;

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ByteData contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The processes whose program file lies in the directory: the batch edition, the updater and the
// build that replaced the batch edition, however they were started.
std::vector<pid_t> processesRunningFrom(const std::string& directory) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe.string().starts_with(directory + "/"))
            found.push_back(std::stoi(name));
    }
    return found;
}

// Starts the program with the automation pointed at the site, from another current directory.
pid_t startAutomated(const std::string& program, const std::string& currentDirectory,
                     int sitePort) {
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        const std::string_view variable = *v;
        if (!variable.starts_with(std::string(kAutomationVariable) + "=") &&
            !variable.starts_with("QT_QPA_PLATFORM="))
            variables.emplace_back(variable);
    }
    variables.push_back(std::string(kAutomationVariable) +
                        "=update@127.0.0.1:" + std::to_string(sitePort));
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(currentDirectory.c_str()) == 0)
            ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    return child;
}

int served(const demo::DemoSite& site, const char* path) {
    const auto paths = site.servedPaths();
    return static_cast<int>(std::count(paths.begin(), paths.end(), path));
}

std::string signatureOf(const char* path) {
    return std::string(path) + demo::kSignatureSuffix;
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The demo site signing with the demo key pair of this build folder, which the programs trust
// unless the build was given another key.
class UpdateEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream keyFile(LUMORA_DEMO_SECRET_KEY);
        const std::string text{std::istreambuf_iterator<char>(keyFile),
                               std::istreambuf_iterator<char>()};
        const auto key = demo::readSecretKeyFile(text);
        ASSERT_TRUE(key.has_value()) << LUMORA_DEMO_SECRET_KEY;
        site.setSigningKey(*key);
        if (site.publicKeyLine() != build::kUpdatePublicKey)
            GTEST_SKIP() << "this build trusts another key than the demo site's";
        ASSERT_GT(site.start(0), 0);
    }

    demo::DemoSite site;
};

TEST_F(UpdateEndToEndTest, TheBatchEditionIsReplacedThroughTheServedUpdater) {
    fixture::TemporaryDirectory run, programs, elsewhere;
    ASSERT_FALSE(run.path().empty() || programs.path().empty() || elsewhere.path().empty());
    fs::copy_file(LUMORA_BATCH_PROGRAM, run.native("Lumora"));
    const ByteData built = contents(LUMORA_BATCH_PROGRAM);
    const ByteData updater = contents(LUMORA_UPDATER_PROGRAM);
    ASSERT_FALSE(built.empty() || updater.empty());
    // The new build: the same program with bytes after its end, which still starts.
    const ByteData newBuild = built + "\nLumora build 1191\n";
    std::ofstream(programs.native("Lumora"), std::ios::binary) << newBuild;
    fs::copy_file(LUMORA_UPDATER_PROGRAM, programs.native("Lumora-更新"));

    site.setUpdateVersion("1191");
    site.setProgramDirectory(programs.path());

    const pid_t first = startAutomated(run.native("Lumora"), elsewhere.path(), site.port());
    ASSERT_GT(first, 0);
    // Once the first build has fetched the updater, the server's version is ours: the build the
    // updater starts finds nothing newer and ends at the mode chooser.
    const bool updaterFetched =
        waitUntil([&] { return served(site, demo::kUpdaterFilePath) > 0; }, 30s);
    site.setUpdateVersion(kOwnVersion);
    int status = -1;
    const bool firstEnded =
        waitUntil([&] { return ::waitpid(first, &status, WNOHANG) == first; }, 30s);
    const bool replaced =
        waitUntil([&] { return contents(run.native("Lumora")) == newBuild; }, 30s);
    // The started new build asks for the version once more.
    const bool newBuildStarted =
        waitUntil([&] { return served(site, demo::kVersionPath) >= 2; }, 30s);
    const bool allEnded = waitUntil([&] { return processesRunningFrom(run.path()).empty(); }, 30s);
    // A test that went wrong leaves none of its programs running.
    for (const pid_t left : processesRunningFrom(run.path()))
        ::kill(left, SIGKILL);
    if (!firstEnded) {
        ::kill(first, SIGKILL);
        ::waitpid(first, &status, 0);
    }

    ASSERT_TRUE(updaterFetched);
    EXPECT_TRUE(firstEnded);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(newBuildStarted);
    EXPECT_TRUE(allEnded);
    EXPECT_EQ(contents(run.native("Lumora-更新")), updater);
    const auto perms = fs::status(run.native("Lumora")).permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    // Each fetched once, in the order of the path, each program with its signature.
    const std::vector<std::string> expected = {demo::kVersionPath,
                                               demo::kUpdaterUrlPath,
                                               demo::kUpdaterFilePath,
                                               signatureOf(demo::kUpdaterFilePath),
                                               demo::kBatchUrlPath,
                                               demo::kBatchFilePath,
                                               signatureOf(demo::kBatchFilePath),
                                               demo::kVersionPath};
    EXPECT_EQ(site.servedPaths(), expected);
    // Everything was written beside the programs, nothing into the current directory, and no
    // temporary file or backup stayed behind.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(namesIn(run.path()), (std::vector<std::string>{"Lumora", "Lumora-更新"}));
}

// Runs the program to its end (a minute at most) and gives its exit status, -1 when it had to be
// killed.
int runToEnd(const std::string& program, const std::string& currentDirectory, int sitePort) {
    const pid_t child = startAutomated(program, currentDirectory, sitePort);
    int status = -1;
    if (child <= 0)
        return -1;
    if (!waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60s)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(UpdateEndToEndTest, NeitherProgramInstallsWhatTheMaintainerDidNotSign) {
    fixture::TemporaryDirectory programs;
    ASSERT_FALSE(programs.path().empty());
    const ByteData built = contents(LUMORA_BATCH_PROGRAM);
    const ByteData newBuild = built + "\nLumora build 1191\n";
    std::ofstream(programs.native("Lumora"), std::ios::binary) << newBuild;
    fs::copy_file(LUMORA_UPDATER_PROGRAM, programs.native("Lumora-更新"));
    site.setUpdateVersion("1191");
    site.setProgramDirectory(programs.path());

    for (const auto served : {demo::ServedSignature::missing, demo::ServedSignature::otherKey,
                              demo::ServedSignature::otherData, demo::ServedSignature::malformed}) {
        const std::string name = "signature kind " + std::to_string(static_cast<int>(served));
        site.setServedSignature(served);

        // The batch edition refuses the updater, says so, and ends at the mode chooser, which its
        // automation closes.
        {
            fixture::TemporaryDirectory run;
            fs::copy_file(LUMORA_BATCH_PROGRAM, run.native("Lumora"));
            site.clearServedPaths();
            EXPECT_EQ(runToEnd(run.native("Lumora"), run.path(), site.port()), 0) << name;
            EXPECT_EQ(namesIn(run.path()), std::vector<std::string>{"Lumora"}) << name;
            EXPECT_EQ(contents(run.native("Lumora")), built) << name;
            const std::vector<std::string> expected = {demo::kVersionPath, demo::kUpdaterUrlPath,
                                                       demo::kUpdaterFilePath,
                                                       signatureOf(demo::kUpdaterFilePath)};
            EXPECT_EQ(site.servedPaths(), expected) << name;
        }
        // The updater refuses the new batch edition, says so, and would wait for another click:
        // its automation then ends it with 1.
        {
            fixture::TemporaryDirectory run;
            fs::copy_file(LUMORA_BATCH_PROGRAM, run.native("Lumora"));
            fs::copy_file(LUMORA_UPDATER_PROGRAM, run.native("Lumora-更新"));
            site.clearServedPaths();
            EXPECT_EQ(runToEnd(run.native("Lumora-更新"), run.path(), site.port()), 1) << name;
            EXPECT_EQ(namesIn(run.path()), (std::vector<std::string>{"Lumora", "Lumora-更新"}))
                << name;
            EXPECT_EQ(contents(run.native("Lumora")), built) << name;
            const std::vector<std::string> expected = {demo::kBatchUrlPath, demo::kBatchFilePath,
                                                       signatureOf(demo::kBatchFilePath)};
            EXPECT_EQ(site.servedPaths(), expected) << name;
        }
    }
}

}  // namespace
}  // namespace lumora
