// Transient failures are tried again, politely; every other answer is final at once. Each case
// runs through both ways of fetching: the single fetch and the transfers in flight.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "platform/http_transfers.h"
#include "tests/platform/http_test_servers.h"

namespace lumora {
namespace {

using namespace http_fixture;

// What the server does with one connection.
struct Act {
    std::string reply;    // sent whole, then the connection closes
    bool reset = false;   // the connection is reset once the request is read
    bool silent = false;  // nothing is sent; the connection stays open until the client hangs up
};

// Content-Length is the body's size in bytes: "the page" gives "Content-Length: 8".
Act ok(const std::string& body) {
    return {"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
            body};
}
// extraHead goes in just before Content-Length, so it must end with its own "\r\n", as each
// Retry-After header in the cases does. The body for 503 is "status 503", ten bytes.
Act status(int code, const std::string& extraHead = "") {
    const std::string body = "status " + std::to_string(code);
    return {"HTTP/1.0 " + std::to_string(code) + " Whatever\r\n" + extraHead +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
}
// With the reply empty and reset true, the request is read and then the connection is reset
// instead of answered.
Act reset() {
    return {"", true};
}
// Only silent is set. The client sees an open connection that never answers, which is how the
// timeout cases arise.
Act silence() {
    return {"", false, true};
}

// A TCP server on 127.0.0.1 that acts on its n-th connection as the n-th act says (the last act
// for every later one) and records when each connection came.
class ScriptedServer {
public:
    // The serving thread starts only when a listener exists. running() then judges by port_, which
    // stays -1 unless loopbackSocket sets it.
    explicit ScriptedServer(std::vector<Act> acts) : acts_(std::move(acts)) {
        listener_ = loopbackSocket(true, port_);
        if (listener_ != kNoSocket)
            thread_ = std::thread([this] { serve(); });
    }
    // stopping_ is set before the join so that every waitReadable loop in serve and act ends. The
    // listener is closed only after the join, so the thread never touches a closed socket.
    ~ScriptedServer() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        closeSocket(listener_);
    }

    bool running() const { return port_ > 0; }
    // The path is never examined by the server, so every request gets the act for its connection
    // number whatever it asks for.
    ByteText url() const { return ByteText("http://127.0.0.1:" + std::to_string(port_) + "/x"); }
    // A copy is returned under the lock because the serving thread may still be appending.
    std::vector<Clock::time_point> arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    // Connections are handled one at a time on this thread. A later client waits in the backlog
    // until the current act returns, so each arrival is the time of accept, not of connect.
    void serve() {
        while (waitReadable(listener_, stopping_)) {
            const Socket connection = acceptConnection(listener_);
            if (connection == kNoSocket)
                continue;
            size_t index = 0;
            {
                std::lock_guard lock(mutex_);
                // Clamping reuses the last act: with {503, ok}, the third connection gets min(2,
                // 1) = 1, the ok reply. acts must hold at least one act.
                index = std::min(arrivals_.size(), acts_.size() - 1);
                // The time is taken before the request is read, so gaps between arrivals measure
                // the client's pauses plus its connect time.
                arrivals_.push_back(Clock::now());
            }
            act(connection, acts_[index]);
            closeSocket(connection);
        }
    }

    // Reads until the blank line that ends the headers. If the client closes or the read fails,
    // the act is dropped without a reply.
    void act(Socket connection, const Act& what) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos &&
               waitReadable(connection, stopping_)) {
            const long n = receiveSome(connection, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
        if (what.reset) {
            resetOnClose(connection);
            return;
        }
        // Shutting down the sending side tells the client no more bytes follow, while the socket
        // stays readable for the hang-up wait below.
        if (!what.silent) {
            (void)sendAll(connection, what.reply.data(), what.reply.size());
            shutdownSending(connection);
        }
        // Held until the client hangs up.
        while (waitReadable(connection, stopping_)) {
            if (receiveSome(connection, buffer, sizeof buffer) <= 0)
                return;
        }
    }

    // Fixed at construction and only read afterwards, so the serving thread reads it without the
    // lock.
    std::vector<Act> acts_;
    Socket listener_ = kNoSocket;
    int port_ = -1;
    // Atomic because the destructor writes it while the serving thread polls it.
    std::atomic<bool> stopping_ = false;
    // Mutable so the const arrivals() can lock it.
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> arrivals_;
    std::thread thread_;
};

// Short pauses, so that the table runs quickly; the real Retry-After has a test of its own.
HttpLimits quickRetries() {
    // lowSpeedSeconds of 1 makes each silent act end as a timeout after about a second, which
    // keeps the timeout cases short.
    HttpLimits limits = shortLimits();
    limits.tries = 3;
    limits.retryPauseMs = 20;
    limits.longestRetryPauseMs = 500;
    limits.lowSpeedSeconds = 1;
    return limits;
}

using Fetch = std::function<HttpResponse(const ByteText&, const HttpLimits&)>;

struct FetchWay {
    const char* name;
    Fetch fetch;
};

// Each case runs through both ways. The transfers way builds a fresh HttpTransfers per fetch,
// starts the one URL and takes its response, so no state carries between cases.
const FetchWay kWays[] = {
    {"single",
     [](const ByteText& url, const HttpLimits& limits) { return httpFetch(url, limits); }},
    {"transfers",
     [](const ByteText& url, const HttpLimits& limits) {
         HttpTransfers transfers(2, limits);
         return transfers.take(transfers.start(url));
     }},
};

TEST(HttpRetry, TransientFailuresAreTriedAgainAndOthersAreFinal) {
    struct Case {
        const char* name;
        std::vector<Act> acts;
        int tries;   // requests made
        int status;  // of the answer given
        bool succeeded;
    };
    // tries is capped by quickRetries at 3: "always 503" makes three requests and hands back the
    // last 503. A 404, 403 or 501 is answered after one request even though an ok reply waits
    // behind it.
    const Case cases[] = {
        {"503", {status(503), ok("the page")}, 2, 200, true},
        {"429", {status(429), ok("the page")}, 2, 200, true},
        {"500", {status(500), ok("the page")}, 2, 200, true},
        {"502", {status(502), ok("the page")}, 2, 200, true},
        {"504", {status(504), ok("the page")}, 2, 200, true},
        {"reset", {reset(), ok("the page")}, 2, 200, true},
        {"timeout", {silence(), ok("the page")}, 2, 200, true},
        // A server that stalled is given one more request, never the full number of tries.
        {"two timeouts", {silence(), silence(), ok("the page")}, 2, 0, false},
        {"503 then timeouts", {status(503), silence(), ok("the page")}, 2, 0, false},
        {"two failures", {status(503), reset(), ok("the page")}, 3, 200, true},
        {"always 503", {status(503)}, 3, 503, false},
        {"404", {status(404), ok("the page")}, 1, 404, false},
        {"403", {status(403), ok("the page")}, 1, 403, false},
        {"501", {status(501), ok("the page")}, 1, 501, false},
        {"200", {ok("the page")}, 1, 200, true},
    };
    for (const FetchWay& way : kWays) {
        for (const Case& c : cases) {
            // A fresh server per case, so arrivals count only this case's connections.
            ScriptedServer server(c.acts);
            ASSERT_TRUE(server.running());
            const HttpResponse response = way.fetch(server.url(), quickRetries());
            const std::string label = std::string(way.name) + " " + c.name;
            EXPECT_EQ(response.tries, c.tries) << label;
            // Checks the client's own count against the connections the server actually saw.
            EXPECT_EQ(static_cast<int>(server.arrivals().size()), c.tries) << label;
            EXPECT_EQ(response.status, c.status) << label;
            EXPECT_EQ(response.succeeded(), c.succeeded) << label;
            if (c.succeeded) {
                EXPECT_EQ(response.body, "the page") << label;
            }
        }
    }
}

TEST(HttpRetry, ARefusedConnectionIsTriedAgainWithGrowingPauses) {
    RefusingPort refusing;
    ASSERT_GT(refusing.port(), 0);
    // Nothing listens on the port, so every try ends in a refused connection.
    const ByteText url("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x");
    HttpLimits limits = quickRetries();
    limits.retryPauseMs = 100;  // then 300
    for (const FetchWay& way : kWays) {
        const auto start = Clock::now();
        const HttpResponse response = way.fetch(url, limits);
        EXPECT_EQ(response.tries, 3) << way.name;
        EXPECT_TRUE(response.body.empty()) << way.name;
        // The lower bound is the two pauses: 100 ms after the first try and 300 ms after the
        // second, 400 ms in all. The upper bound leaves room for scheduling without allowing a
        // longer pause.
        EXPECT_GE(elapsedSince(start), milliseconds(400)) << way.name;
        EXPECT_LT(elapsedSince(start), milliseconds(1500)) << way.name;
    }
}

TEST(HttpRetry, PausesGrowAndHonourRetryAfterUpToTheCap) {
    // An HTTP date two seconds ahead of the case's start: at least a second away whatever the
    // second's fraction.
    const auto twoSecondsAhead = [] {
        // Two seconds ahead of now. Because the date has whole-second resolution, the wait it asks
        // for lies between one and two seconds, as the case's 900 ms floor allows.
        const std::time_t ahead = std::time(nullptr) + 2;
        char date[64];
        std::tm utc{};
#ifdef _WIN32
        ::gmtime_s(&utc, &ahead);
#else
        ::gmtime_r(&ahead, &utc);
#endif
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return std::string(date);
    };
    struct Case {
        const char* name;
        std::vector<Act> acts;
        long retryPauseMs;
        long longestMs;
        std::vector<milliseconds> least;  // the gaps between the connections, at least ...
        std::vector<milliseconds> most;   // ... and at most
    };
    // "growing" expects a first gap of at least retryPauseMs and a second of three times that. In
    // "capped" the requested 3600 s pause is cut to longestMs, so the gap lands near 300 ms.
    const Case cases[] = {
        {"growing",
         {status(503), status(502), ok("x")},
         100,
         60000,
         {milliseconds(100), milliseconds(300)},
         {milliseconds(280), milliseconds(700)}},
        {"seconds",
         {status(503, "Retry-After: 1\r\n"), ok("x")},
         10,
         60000,
         {milliseconds(1000)},
         {milliseconds(1800)}},
        {"date",
         {status(429, "Retry-After: DATE\r\n"), ok("x")},
         10,
         60000,
         {milliseconds(900)},
         {milliseconds(2800)}},
        {"capped",
         {status(503, "Retry-After: 3600\r\n"), ok("x")},
         10,
         300,
         {milliseconds(300)},
         {milliseconds(900)}},
    };
    for (const FetchWay& way : kWays) {
        for (const Case& c : cases) {
            std::vector<Act> acts = c.acts;
            // The placeholder is replaced for each run, so the date is computed just before that
            // run's server starts and is still in the future.
            const size_t date = acts[0].reply.find("DATE");
            if (date != std::string::npos)
                acts[0].reply.replace(date, 4, twoSecondsAhead());
            ScriptedServer server(acts);
            ASSERT_TRUE(server.running());
            HttpLimits limits = quickRetries();
            limits.retryPauseMs = c.retryPauseMs;
            limits.longestRetryPauseMs = c.longestMs;
            const HttpResponse response = way.fetch(server.url(), limits);
            const std::string label = std::string(way.name) + " " + c.name;
            EXPECT_TRUE(response.succeeded()) << label;
            const auto arrivals = server.arrivals();
            // One more connection than there are gaps. A failure here would make the gap loop read
            // past the end.
            ASSERT_EQ(arrivals.size(), c.least.size() + 1) << label;
            for (size_t i = 0; i < c.least.size(); ++i) {
                const auto gap =
                    std::chrono::duration_cast<milliseconds>(arrivals[i + 1] - arrivals[i]);
                EXPECT_GE(gap, c.least[i]) << label << " gap " << i;
                EXPECT_LE(gap, c.most[i]) << label << " gap " << i;
            }
        }
    }
}

// The expected values show the rule on the default limits. The first pause is 1000 ms and the
// second is tripled to 3000. A Retry-After of 10000 ms replaces the computed pause. Both the ninth
// try and a Retry-After of an hour are held to 60000 ms. A last argument of -1 stands for no
// Retry-After.
TEST(HttpRetry, PauseGrowthIsBoundedByTheLongestPause) {
    HttpLimits limits;
    EXPECT_EQ(retryPauseMs(limits, 1, -1), 1000);
    EXPECT_EQ(retryPauseMs(limits, 2, -1), 3000);
    EXPECT_EQ(retryPauseMs(limits, 2, 10000), 10000);
    EXPECT_EQ(retryPauseMs(limits, 9, -1), 60000);
    EXPECT_EQ(retryPauseMs(limits, 1, 3600000), 60000);
}

TEST(HttpPolitePause, EveryRequestWaitsThePauseAfterTheOneBefore) {
    // The single act is reused for all four connections.
    ScriptedServer server({ok("x")});
    ASSERT_TRUE(server.running());
    HttpLimits limits = shortLimits();
    limits.pauseMs = 200;
    {
        // The transfers go out of scope before the single fetch starts, so its pause follows the
        // last transfer's request.
        HttpTransfers transfers(4, limits);
        std::vector<HttpTransfers::Id> ids;
        for (int i = 0; i < 3; ++i)
            ids.push_back(transfers.start(server.url()));
        for (const auto id : ids)
            EXPECT_TRUE(transfers.take(id).succeeded());
    }
    const auto start = Clock::now();
    EXPECT_TRUE(httpFetch(server.url(), limits).succeeded());
    // The single fetch still waits pauseMs after the transfers' requests, so the pause is kept
    // across both ways of fetching.
    EXPECT_GE(elapsedSince(start), milliseconds(200));
    const auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 4u);
    // Two pauses between the three transfers; a connection may arrive a little late, so the
    // span is judged with room for that.
    EXPECT_GE(arrivals[2] - arrivals[0], milliseconds(350));
}

}  // namespace
}  // namespace lumora
