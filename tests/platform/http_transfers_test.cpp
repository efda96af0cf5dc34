#include "platform/http_transfers.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/platform/http_test_servers.h"
#include "tests/support/temporary_directory.h"

namespace lumora {
namespace {

using namespace http_fixture;

// Answers "/slow/N" with "answer N" after a pause, and counts how many requests it holds at once
// and in which order they arrived.
class SlowServer {
public:
    explicit SlowServer(milliseconds pause)
        : server_([this, pause](httplib::Server& server) {
              server.Get(R"(/slow/(\d+))",
                         [this, pause](const httplib::Request& req, httplib::Response& res) {
                             const int number = std::stoi(req.matches[1]);
                             {
                                 std::lock_guard lock(mutex_);
                                 arrivals_.push_back(number);
                                 peak_ = std::max(peak_, ++holding_);
                             }
                             std::this_thread::sleep_for(pause);
                             {
                                 std::lock_guard lock(mutex_);
                                 --holding_;
                             }
                             res.set_content(answerOf(number), "text/plain");
                         });
          }) {}

    static std::string answerOf(int number) { return "answer " + std::to_string(number); }
    bool running() const { return server_.running(); }
    ByteText url(int number) const { return server_.url("/slow/" + std::to_string(number)); }
    int peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    std::vector<int> arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> arrivals_;
    int holding_ = 0;
    int peak_ = 0;
    LoopbackServer server_;
};

// Starts `count` requests, takes them last first and checks every answer.
milliseconds takeAllBackwards(HttpTransfers& transfers, const SlowServer& server, int count) {
    const auto start = Clock::now();
    std::vector<HttpTransfers::Id> ids;
    for (int i = 0; i < count; ++i) {
        ids.push_back(transfers.start(server.url(i)));
    }
    for (int i = count - 1; i >= 0; --i) {
        const HttpResponse response = transfers.take(ids[static_cast<size_t>(i)]);
        EXPECT_EQ(response.body, SlowServer::answerOf(i));
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.complete);
    }
    return elapsedSince(start);
}

TEST(HttpTransfers, SlowAnswersOverlapUpToTheLimitAndNoFurther) {
    // 16 answers that each take 30 ms: one after another they need about half a second, four at
    // a time about a quarter of that.
    constexpr int kRequests = 16;
    const milliseconds pause(30);
    milliseconds took[2];
    const int limits[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        SlowServer server(pause);
        ASSERT_TRUE(server.running());
        HttpTransfers transfers(limits[i], shortLimits());
        took[i] = takeAllBackwards(transfers, server, kRequests);
        EXPECT_EQ(server.peak(), limits[i]);
        EXPECT_GE(took[i], pause * ((kRequests + limits[i] - 1) / limits[i]));
        std::printf("%d requests answered after %lld ms, %d in flight: %lld ms\n", kRequests,
                    static_cast<long long>(pause.count()), limits[i],
                    static_cast<long long>(took[i].count()));
    }
    EXPECT_LT(took[1] * 2, took[0]);
}

TEST(HttpTransfers, StartsTheWaitingTransfersInTheOrderTheyWereStarted) {
    struct Case {
        int maxInFlight;
        int requests;
        milliseconds pause;
    };
    // With room for several, the requests arrive in waves of that many: a wave ends long after
    // it began, so a later request can only come in a later wave. Less than one means one.
    const Case cases[] = {
        {1, 6, milliseconds(20)}, {0, 3, milliseconds(20)}, {3, 9, milliseconds(150)}};
    for (const auto& c : cases) {
        SlowServer server(c.pause);
        ASSERT_TRUE(server.running());
        HttpTransfers transfers(c.maxInFlight, shortLimits());
        takeAllBackwards(transfers, server, c.requests);
        const int room = std::max(1, c.maxInFlight);
        const std::vector<int> arrivals = server.arrivals();
        ASSERT_EQ(static_cast<int>(arrivals.size()), c.requests);
        for (int i = 0; i < c.requests; ++i) {
            EXPECT_EQ(arrivals[static_cast<size_t>(i)] / room, i / room)
                << "room for " << c.maxInFlight << ", arrival " << i;
        }
        EXPECT_EQ(server.peak(), room);
    }
}

TEST(HttpTransfers, GiveTheAnswersOfHttpFetch) {
    SiteServer site;
    ASSERT_TRUE(site.running());
    RefusingPort refusing;
    ASSERT_GT(refusing.port(), 0);
    const std::string refused = "127.0.0.1:" + std::to_string(refusing.port());
    const ByteText urls[] = {
        site.url("/page"),
        site.url("/missing"),  // an error status with its body
        site.url("/binary"),
        site.url("/large"),
        site.url("/empty"),
        site.url("/hop/5"),
        site.url("/hop/6"),  // one redirect too many
        site.url("/named/\xC4\xFA\xBA\xC3\x80\xFF"),
        ByteText("http://" + refused + "/page"),
        ByteText(""),
        ByteText("http://"),
        ByteText(refused + "/\xB0\xA1"),
        ByteText("file:///etc/hostname"),
        ByteText("gopher://" + refused + "/"),
    };
    HttpTransfers transfers(4, shortLimits());
    std::vector<HttpTransfers::Id> ids;
    for (const auto& url : urls) {
        ids.push_back(transfers.start(url));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        const HttpResponse response = transfers.take(ids[i]);
        const HttpResponse expected = httpFetch(urls[i], shortLimits());
        EXPECT_EQ(response.body.size(), expected.body.size()) << urls[i];
        EXPECT_TRUE(response.body == expected.body) << urls[i];
        EXPECT_EQ(response.status, expected.status) << urls[i];
        EXPECT_EQ(response.complete, expected.complete) << urls[i];
        EXPECT_EQ(response.timedOut, expected.timedOut) << urls[i];
    }

    // The same request, byte for byte in its headers.
    const auto before = site.seen().size();
    EXPECT_EQ(transfers.take(transfers.start(site.url("/page"))).body, kPageBody);
    EXPECT_EQ(httpFetch(site.url("/page")).body, kPageBody);
    const std::vector<SeenRequest> seen = site.seen();
    ASSERT_EQ(seen.size(), before + 2);
    SeenRequest viaTransfers = seen[before];
    SeenRequest viaFetch = seen[before + 1];
    // The server adds the client's port, which differs for every connection.
    viaTransfers.headers.erase("REMOTE_PORT");
    viaFetch.headers.erase("REMOTE_PORT");
    EXPECT_EQ(viaTransfers.version, "HTTP/1.1");
    EXPECT_EQ(viaTransfers.method, viaFetch.method);
    EXPECT_EQ(viaTransfers.version, viaFetch.version);
    EXPECT_EQ(viaTransfers.headers, viaFetch.headers);
}

// Connections are kept and used again: many requests, at most as many connections as transfers
// in flight, and no more connections than that however many requests wait.
TEST(HttpTransfers, KeepTheirConnectionsAndUseThemAgain) {
    std::mutex mutex;
    std::set<std::string> clientPorts;
    const LoopbackServer server([&](httplib::Server& s) {
        s.set_keep_alive_max_count(100);
        s.Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                clientPorts.insert(req.get_header_value("REMOTE_PORT"));
            }
            std::this_thread::sleep_for(milliseconds(5));
            res.set_content("kept", "text/plain");
        });
    });
    ASSERT_TRUE(server.running());
    for (const int inFlight : {1, 3}) {
        clientPorts.clear();
        HttpTransfers transfers(inFlight, shortLimits());
        std::vector<HttpTransfers::Id> ids;
        for (int i = 0; i < 24; ++i)
            ids.push_back(transfers.start(server.url("/n")));
        for (const HttpTransfers::Id id : ids)
            EXPECT_EQ(transfers.take(id).body, "kept") << inFlight;
        std::lock_guard lock(mutex);
        EXPECT_GE(clientPorts.size(), 1u) << inFlight;
        EXPECT_LE(clientPorts.size(), static_cast<size_t>(inFlight)) << inFlight;
    }
}

TEST(HttpTransfers, HandOverEachAnswerOnce) {
    SlowServer server(milliseconds(200));
    ASSERT_TRUE(server.running());
    HttpTransfers transfers(1, shortLimits());
    const HttpTransfers::Id id = transfers.start(server.url(7));
    EXPECT_FALSE(transfers.finished(id));
    EXPECT_EQ(transfers.take(id).body, SlowServer::answerOf(7));
    // Nothing left to wait for: an id taken, and one never given.
    for (const HttpTransfers::Id spent : {id, id + 1, HttpTransfers::Id{0}}) {
        EXPECT_TRUE(transfers.finished(spent)) << spent;
        const auto start = Clock::now();
        EXPECT_EQ(transfers.take(spent), HttpResponse{}) << spent;
        EXPECT_LT(elapsedSince(start), milliseconds(50)) << spent;
    }
}

TEST(HttpTransfers, WakeTheirListenersOnceAnAnswerIsReady) {
    SlowServer server(milliseconds(300));
    ASSERT_TRUE(server.running());
    HttpTransfers transfers(2, shortLimits());
    std::atomic<int> calls = 0;
    std::atomic<bool> readyWhenCalled = false;
    std::atomic<bool> onAnotherThread = false;
    const auto caller = std::this_thread::get_id();
    // The answer takes 300 ms: the listener is in place long before.
    const HttpTransfers::Id id = transfers.start(server.url(1));
    {
        const HttpTransfers::Listener listener = transfers.onFinished([&] {
            ++calls;
            readyWhenCalled = transfers.finished(id);
            onAnotherThread = std::this_thread::get_id() != caller;
        });
        // The answer is waited for without take, as a loop on another thread would.
        const auto start = Clock::now();
        while (calls == 0 && elapsedSince(start) < milliseconds(3000)) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(readyWhenCalled);
        EXPECT_TRUE(onAnotherThread);
        EXPECT_EQ(transfers.take(id).body, SlowServer::answerOf(1));
    }
    // Once the listener has gone it is never called again.
    EXPECT_EQ(transfers.take(transfers.start(server.url(2))).body, SlowServer::answerOf(2));
    EXPECT_EQ(calls, 1);
}

TEST(HttpTransfers, EndPromptlyWhenDestroyedWithTransfersRunning) {
    // Accepts and never answers: under the default limits each transfer would run a minute.
    RawServer silent("", RawServer::Then::FallSilent);
    ASSERT_TRUE(silent.running());
    std::optional<HttpTransfers> transfers;
    transfers.emplace(3);
    std::vector<HttpTransfers::Id> ids;
    for (int i = 0; i < 5; ++i) {
        ids.push_back(transfers->start(silent.url()));
    }
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_FALSE(transfers->finished(ids[0]));
    const auto destroyed = Clock::now();
    transfers.reset();
    const milliseconds took = elapsedSince(destroyed);
    EXPECT_LT(took, milliseconds(300));
    // The three connections in flight were closed, not left behind, and no other was opened.
    const auto start = Clock::now();
    while (silent.hungUp() < 3 && elapsedSince(start) < milliseconds(2000)) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(silent.hungUp(), 3);
    EXPECT_EQ(silent.connections(), 3);
}

class HttpTransfersMisbehavingServer : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(HttpTransfersMisbehavingServer, GiveTheAnswerOfHttpFetch) {
    const Misbehaviour& c = GetParam();
    // One server each: a server answers one connection at a time.
    RawServer forTransfers(c.reply, c.then);
    RawServer forFetch(c.reply, c.then);
    ASSERT_TRUE(forTransfers.running());
    ASSERT_TRUE(forFetch.running());
    HttpTransfers transfers(2, shortLimits());
    const auto start = Clock::now();
    const HttpTransfers::Id id = transfers.start(forTransfers.url());
    const HttpResponse expected = httpFetch(forFetch.url(), shortLimits());
    const HttpResponse response = transfers.take(id);
    EXPECT_LT(elapsedSince(start), c.atMost);
    EXPECT_TRUE(response == expected);
    EXPECT_TRUE(response.body == c.expected);
    EXPECT_EQ(response.complete, c.whole);
    EXPECT_EQ(response.timedOut, c.stalls);
    EXPECT_EQ(forTransfers.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpTransfersMisbehavingServer,
                         ::testing::ValuesIn(misbehaviours()), caseName);


// Serves one body with an ETag and a Last-Modified date, answers 304 to a request that names
// either, and counts the bodies it sent.
class VersionedServer {
public:
    VersionedServer()
        : server_([this](httplib::Server& s) {
              s.Get("/archive", [this](const httplib::Request& req, httplib::Response& res) {
                  res.set_header("ETag", kEtag);
                  res.set_header("Last-Modified", kDate);
                  if (req.get_header_value("If-None-Match") == kEtag ||
                      req.get_header_value("If-Modified-Since") == kDate) {
                      res.status = 304;
                      return;
                  }
                  ++bodiesSent;
                  res.set_content(body(), "application/octet-stream");
              });
              s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 404;
                  res.set_content("no such file", "text/html");
              });
          }) {}

    static constexpr const char* kEtag = "\"v1\"";
    static constexpr const char* kDate = "Sun, 13 Dec 2026 03:00:00 GMT";
    static ByteData body() { return ByteData(300000, 'a') + ByteData(1000, 'z'); }
    ByteText url(const std::string& path) const { return server_.url(path); }
    bool running() const { return server_.running(); }
    std::atomic<int> bodiesSent = 0;

private:
    LoopbackServer server_;
};

// A body asked for a file goes into a temporary file beside its place, which only keep() puts
// there; what the server said of its version comes with it, and a request that names the
// version gets 304 and no body.
TEST(HttpTransfers, SaveBodiesBesideTheirPlaceAndAskOnlyForChangedOnes) {
    const fixture::TemporaryDirectory dir;
    VersionedServer server;
    ASSERT_TRUE(server.running());
    const ByteText target = dir.at("书.rar");
    HttpTransfers transfers(2, shortLimits());
    RequestExtras extras;
    extras.saveTo = target;
    HttpResponse first =
        transfers.take(transfers.start(server.url("/archive"), BodyKind::archive, extras));
    ASSERT_TRUE(first.succeeded());
    ASSERT_TRUE(first.savedBody);
    EXPECT_TRUE(first.body.empty());
    EXPECT_EQ(first.bodySize(), static_cast<std::int64_t>(VersionedServer::body().size()));
    EXPECT_EQ(first.received, first.bodySize());
    EXPECT_FALSE(fileExists(target));
    EXPECT_EQ(readFile(first.savedBody->temporaryPath()), VersionedServer::body());
    EXPECT_EQ(first.version.etag, VersionedServer::kEtag);
    EXPECT_EQ(first.version.lastModified, VersionedServer::kDate);
    ASSERT_TRUE(first.savedBody->keep());
    EXPECT_EQ(readFile(target), VersionedServer::body());

    // Asked with what the server said, by either header alone or both: nothing comes.
    const BodyVersion known[] = {
        first.version, {first.version.etag, ""}, {"", first.version.lastModified}};
    for (const BodyVersion& version : known) {
        extras.knownVersion = version;
        const HttpResponse again =
            transfers.take(transfers.start(server.url("/archive"), BodyKind::archive, extras));
        EXPECT_TRUE(again.notModified()) << version.etag << version.lastModified;
        EXPECT_FALSE(again.succeeded());
        EXPECT_EQ(again.received, 0);
    }
    EXPECT_EQ(server.bodiesSent, 1);
    EXPECT_EQ(readFile(target), VersionedServer::body());

    // A body that is not kept leaves nothing: dropped with its answer, or broken off.
    {
        extras.knownVersion = {};
        const HttpResponse notKept =
            transfers.take(transfers.start(server.url("/missing"), BodyKind::archive, extras));
        EXPECT_EQ(notKept.status, 404);
        ASSERT_TRUE(notKept.savedBody);
        EXPECT_TRUE(fileExists(notKept.savedBody->temporaryPath()));
    }
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(400, 'c'),
                  RawServer::Then::Close);
    const HttpResponse broken =
        transfers.take(transfers.start(cut.url(), BodyKind::archive, extras));
    EXPECT_FALSE(broken.complete);
    EXPECT_FALSE(broken.savedBody);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"书.rar"});
    EXPECT_EQ(readFile(target), VersionedServer::body());
}

}  // namespace
}  // namespace lumora
