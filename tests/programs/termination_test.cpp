// The windowed programs as separate processes, ended by the system (SIGTERM, as a desktop that
// logs out sends it): they end as after a normal close, with 0, and the page cache goes with them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temporary_directory.h"
#include "tools/demo-site/demo_site.h"

extern char** environ;

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A copy of the program in the directory (a portable folder: the library lies beside it), with
// a site.ini that points at the site, started there on the offscreen platform.
pid_t startCopy(const std::string& program, const std::string& directory, int sitePort) {
    const fs::path copy = fs::path(directory) / fs::path(program).filename();
    fs::copy_file(program, copy);
    std::ofstream(fs::path(directory) / "site.ini")
        << "[site]\nhosts = 127.0.0.1:" << sitePort << "\n";
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        const std::string_view variable = *v;
        if (!variable.starts_with("QT_QPA_PLATFORM=") && !variable.starts_with("LUMORA_"))
            variables.emplace_back(variable);
    }
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string path = copy.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(directory.c_str()) == 0)
            ::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    return child;
}

// The exit status once the process has ended; -1 when it did not end in time.
int waitForEnd(pid_t child, std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended =
        waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limit);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return status;
}

TEST(Termination, SigtermEndsAWindowedProgramAsACloseDoes) {
    demo::DemoSite site;
    ASSERT_GT(site.start(0), 0);
    struct Case {
        const char* program;
        const char* scene;
    };
    // The single-book edition rests in its main loop once page 1 is shown; the batch edition
    // waits in its mode chooser, a modal loop of its own.
    const Case cases[] = {{LUMORA_SINGLE_PROGRAM, "main loop"}, {LUMORA_BATCH_PROGRAM, "chooser"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        const fixture::TemporaryDirectory folder;
        const std::string cache = folder.path() + "/缓存";
        const pid_t child = startCopy(c.program, folder.path(), site.port());
        ASSERT_GT(child, 0);
        // Running, with its cache made (and the single-book edition's page 1 in it).
        ASSERT_TRUE(waitUntil(
            [&] {
                std::error_code error;
                return fs::is_directory(cache) && (std::string(c.scene) != "main loop" ||
                                                   fs::recursive_directory_iterator(cache, error) !=
                                                       fs::recursive_directory_iterator());
            },
            20s));
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(::kill(child, SIGTERM), 0);
        const int status = waitForEnd(child, 15s);
        ASSERT_NE(status, -1) << "still running";
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(fs::exists(cache));
    }
}

}  // namespace
}  // namespace lumora
