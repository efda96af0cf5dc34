// A program that records titles in a library index is killed (SIGKILL) at random moments, over
// and over, and started again where it left off. Every title it reported as recorded must read
// back, at most the one in flight may be missing, the index must still parse line by line, and
// no temporary file may come from an append: only a kill during an atomic rewrite may leave one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "platform/ini_file.h"
#include "tests/platform/index_append_ops.h"
#include "tests/support/temporary_directory.h"

extern char** environ;

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One run of the recording program, with its standard output on a pipe. Killed and reaped when
// it goes, whatever the test did meanwhile.
class Recorder {
public:
    Recorder(const std::string& index, int first, int count = 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> args = {LUMORA_INDEX_APPEND_CHILD, index, std::to_string(first)};
        if (count > 0)
            args.push_back(std::to_string(count));
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Recorder() {
        kill();
        if (out_ >= 0)
            ::close(out_);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // Reads what the program prints until the deadline, the end of its output, or (when asked)
    // its first report. False at the end of its output.
    bool readUntil(Clock::time_point deadline, bool untilFirstReport = false) {
        char buffer[4096];
        for (;;) {
            if (untilFirstReport && output_.find('\n') != std::string::npos)
                return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{out_, POLLIN, 0};
            const int ready = ::poll(&p, 1, std::max<int>(0, static_cast<int>(left.count())));
            if (ready == 0)
                return true;
            if (ready < 0)
                continue;
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            output_.append(buffer, static_cast<size_t>(n));
        }
    }

    // SIGKILL, then everything it printed before; its wait status.
    int kill() {
        if (pid_ <= 0)
            return status_;
        ::kill(pid_, SIGKILL);
        readUntil(Clock::now() + std::chrono::seconds(10));
        return reap();
    }

    // Waits for the program to end by itself.
    int wait() {
        readUntil(Clock::now() + std::chrono::seconds(60));
        return reap();
    }

private:
    int reap() {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return status_;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    int status_ = 0;
};

// The operations a run reported, in order; they must follow one another from `first`.
std::vector<int> reported(const std::string& output) {
    std::vector<int> ops;
    size_t begin = 0;
    for (size_t end; (end = output.find('\n', begin)) != std::string::npos; begin = end + 1)
        ops.push_back(std::stoi(output.substr(begin, end - begin)));
    return ops;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(IniKillTest, KilledRecordingsLoseAtMostTheLineInFlight) {
    const fixture::TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string indexPath = dir.native("小说.ini");
    const ByteText index = gbk(indexPath);
    // The counter key heads the section, so that setting it rewrites the file.
    std::ofstream(indexPath, std::ios::binary) << (gbk("[小说]\r\n计数=-1\r\n").str());

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::printf("seed %u\n", seed);

    struct Kill {
        pid_t pid;
        int first;
        int inFlight;  // the operation that had not been reported
    };
    std::vector<Kill> kills;
    std::set<int> recorded;  // reported operations
    int next = 0;
    const auto start = Clock::now();
    while (kills.size() < 150 &&
           (kills.size() < 100 || Clock::now() - start < std::chrono::seconds(15))) {
        Recorder run(indexPath, next);
        const pid_t pid = run.pid();
        ASSERT_GT(pid, 0);
        // Half the runs die at any moment from their start, the others while they record.
        const bool whileRecording = kills.size() % 2 == 1;
        if (whileRecording)
            run.readUntil(Clock::now() + std::chrono::seconds(5), true);
        const auto delay = std::chrono::microseconds(
            std::uniform_int_distribution<int>(0, whileRecording ? 15000 : 25000)(random));
        run.readUntil(Clock::now() + delay);
        const int status = run.kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the recorder ended by itself: " << status << "\n"
            << run.output();

        const std::vector<int> ops = reported(run.output());
        for (size_t k = 0; k < ops.size(); ++k)
            ASSERT_EQ(ops[k], next + static_cast<int>(k));
        recorded.insert(ops.begin(), ops.end());
        const int inFlight = next + static_cast<int>(ops.size());
        kills.push_back({pid, next, inFlight});
        next = inFlight + 1;  // the operation in flight is never repeated
    }
    const double killSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_GE(kills.size(), 100u);

    // The index still takes writes: a last run records 20 more operations and ends by itself.
    {
        Recorder last(indexPath, next, 20);
        const int status = last.wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<int> ops = reported(last.output());
        ASSERT_EQ(ops.size(), 20u);
        recorded.insert(ops.begin(), ops.end());
    }

    // Every reported title reads back; the counter holds its last reported value or a later one
    // that was in flight.
    std::set<int> inFlight;
    for (const Kill& k : kills)
        inFlight.insert(k.inFlight);
    int lastCounter = -1;
    for (const int op : recorded) {
        const fixture::IndexOp expected = fixture::indexOp(op);
        if (fixture::isCounterOp(op)) {
            lastCounter = std::max(lastCounter, op);
            continue;
        }
        ASSERT_EQ(iniRead(index, fixture::indexSection(), expected.key), expected.value) << op;
    }
    const int counter =
        std::stoi(iniRead(index, fixture::indexSection(), fixture::counterKey()).str());
    EXPECT_TRUE(counter == lastCounter || (counter > lastCounter && inFlight.count(counter)))
        << counter << " after " << lastCounter;

    // Of the operations in flight, each is recorded whole or missing, never cut short.
    const ByteText none = gbk("(none)");
    int whole = 0, missing = 0;
    for (const int op : inFlight) {
        if (fixture::isCounterOp(op))
            continue;
        const fixture::IndexOp expected = fixture::indexOp(op);
        const ByteText value = iniRead(index, fixture::indexSection(), expected.key, none);
        EXPECT_TRUE(value == expected.value || value == none) << op << ": " << value;
        whole += value == expected.value;
        missing += value == none;
    }

    // The file parses: the header, then one line per key, each key once, each line ended by
    // CR LF, every key one that was written.
    const std::string content = readAll(indexPath);
    ASSERT_TRUE(content.ends_with("\r\n"));
    std::map<std::string, int> keyLines;
    size_t begin = 0, lines = 0;
    for (size_t end; (end = content.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
        const std::string line = content.substr(begin, end - begin);
        ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos);
        if (lines++ == 0) {
            ASSERT_EQ(line, gbk("[小说]").str());
            continue;
        }
        const size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        ++keyLines[line.substr(0, eq)];
    }
    std::set<std::string> writtenKeys = {fixture::counterKey().str()};
    for (const int op : recorded)
        writtenKeys.insert(fixture::indexOp(op).key.str());
    for (const int op : inFlight)
        writtenKeys.insert(fixture::indexOp(op).key.str());
    for (const auto& [key, count] : keyLines) {
        EXPECT_EQ(count, 1) << key;
        EXPECT_TRUE(writtenKeys.count(key)) << key;
    }

    // Temporary files come only from runs killed during an atomic rewrite: setting the counter,
    // or the first write of a run, which rewrites the file when the last kill cut its end.
    std::map<pid_t, const Kill*> byPid;
    for (const Kill& k : kills)
        byPid[k.pid] = &k;
    int temporaries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "小说.ini")
            continue;
        ++temporaries;
        int pid = 0, counterValue = 0;
        ASSERT_EQ(std::sscanf(name.c_str(), "~lumora-%d-%d.tmp", &pid, &counterValue), 2) << name;
        ASSERT_TRUE(byPid.count(pid)) << name;
        const Kill& k = *byPid[pid];
        EXPECT_TRUE(fixture::isCounterOp(k.inFlight) || k.inFlight == k.first)
            << name << " left by a run killed while appending operation " << k.inFlight;
    }

    std::printf(
        "%zu kills in %.1f s; %zu operations reported, file of %zu bytes; in flight at a kill: "
        "%d titles recorded whole, %d missing; %d temporary files left by atomic rewrites\n",
        kills.size(), killSeconds, recorded.size(), content.size(), whole, missing, temporaries);
}

// Two programs record titles in one index at the same time, from a missing index on (both may
// create it) through rewrites of the whole file (the counter key heads the section, so setting
// it rewrites the file) and appends. Every title either of them reported must read back, round
// after round.
TEST(IniKillTest, TwoProgramsWritingOneIndexLoseNoEntry) {
    constexpr int kRounds = 8;
    constexpr int kOperations = 300;  // each program's, every 16th a rewrite
    for (int round = 0; round < kRounds; ++round) {
        const fixture::TemporaryDirectory dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string indexPath = dir.native("小说.ini");
        const ByteText index = gbk(indexPath);
        std::vector<int> ops;
        {
            Recorder first(indexPath, 0, kOperations);
            Recorder second(indexPath, 100000, kOperations);
            ASSERT_GT(first.pid(), 0);
            ASSERT_GT(second.pid(), 0);
            for (Recorder* run : {&first, &second}) {
                const int status = run->wait();
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                const std::vector<int> reportedOps = reported(run->output());
                ASSERT_EQ(reportedOps.size(), static_cast<size_t>(kOperations));
                ops.insert(ops.end(), reportedOps.begin(), reportedOps.end());
            }
        }
        int lost = 0;
        for (const int op : ops) {
            if (fixture::isCounterOp(op))
                continue;
            const fixture::IndexOp expected = fixture::indexOp(op);
            lost += iniRead(index, fixture::indexSection(), expected.key) != expected.value;
        }
        EXPECT_EQ(lost, 0) << "round " << round;
        // Only the index: no temporary file of a rewrite stays.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "round " << round;
    }
}

}  // namespace
}  // namespace lumora
