#include "platform/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http_transfers.h"
#include "tests/platform/http_test_servers.h"

namespace lumora {
namespace {

using namespace http_fixture;

// Sets or clears an environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const char* value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        put(value);
    }
    ~ScopedEnvironment() { put(old_ ? old_->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void put(const char* value) const {
#ifdef _WIN32
        // No setenv: _putenv_s sets the process environment too, where curl reads it, and an
        // empty value removes the variable.
        ::_putenv_s(name_.c_str(), value ? value : "");
#else
        if (value) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
#endif
    }

    std::string name_;
    std::optional<std::string> old_;
};

class HttpGet : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(site.running()); }

    SiteServer site;
};

TEST_F(HttpGet, ReturnsTheBodyByteForByteWhateverTheStatus) {
    struct Case {
        const char* path;
        ByteData expected;
        int status;
    };
    // The 404 page is a body like any other.
    const Case cases[] = {
        {"/page", kPageBody, 200},
        {"/missing", kMissingBody, 404},
        {"/binary", everyByteValue(), 200},
        {"/large", kLargeBody(), 200},
        {"/empty", "", 200},
    };
    for (const auto& c : cases) {
        const ByteData body = httpGet(site.url(c.path), shortLimits());
        EXPECT_EQ(body.size(), c.expected.size()) << c.path;
        EXPECT_TRUE(body == c.expected) << c.path;
        const HttpResponse response = httpFetch(site.url(c.path), shortLimits());
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_TRUE(response.complete) << c.path;
    }
}

TEST_F(HttpGet, SendsAPlainHttp11GetThatAsksForAFreshCopy) {
    ASSERT_EQ(httpGet(site.url("/page")), kPageBody);
    const std::vector<SeenRequest> seen = site.seen();
    ASSERT_EQ(seen.size(), 1u);
    const SeenRequest& request = seen[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/page");
    EXPECT_EQ(request.version, "HTTP/1.1");
    // Nothing asks for a version of the body unless the caller knows one.
    EXPECT_EQ(request.headers.count("If-None-Match"), 0u);
    EXPECT_EQ(request.headers.count("If-Modified-Since"), 0u);
    const std::pair<const char*, const char*> expectedHeaders[] = {
        {"User-Agent", "Lumora/1190"},
        {"Accept", "*/*"},
        {"Pragma", "no-cache"},
        {"Cache-Control", "no-cache"},
    };
    for (const auto& [name, value] : expectedHeaders) {
        EXPECT_EQ(request.headers.count(name), 1u) << name;
        const auto header = request.headers.find(name);
        ASSERT_NE(header, request.headers.end()) << name;
        EXPECT_EQ(header->second, value) << name;
    }
    // Compressed bodies would not be the bytes the server stored.
    EXPECT_EQ(request.headers.count("Accept-Encoding"), 0u);
}

TEST_F(HttpGet, FollowsUpToFiveRedirects) {
    struct Case {
        int redirects;
        bool arrives;
    };
    const Case cases[] = {{0, true}, {1, true}, {5, true}, {6, false}};
    for (const auto& c : cases) {
        const auto before = site.seen().size();
        const ByteData body = httpGet(site.url("/hop/" + std::to_string(c.redirects)));
        EXPECT_EQ(body == kArrivedBody, c.arrives) << c.redirects << " redirects: " << body;
        // Beyond the limit the client gives up after the fifth redirect it followed.
        const auto requests = static_cast<int>(site.seen().size() - before);
        EXPECT_EQ(requests, c.arrives ? c.redirects + 1 : 6) << c.redirects << " redirects";
    }
}

TEST_F(HttpGet, PassesNonAsciiPathBytesThrough) {
    const std::string name = "\xC4\xFA\xBA\xC3\x80\xFF";
    EXPECT_EQ(httpGet(site.url("/named/" + name), shortLimits()), name);
    const std::vector<SeenRequest> seen = site.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/named/" + name);
}

TEST_F(HttpGet, IgnoresProxiesFromTheEnvironment) {
    RawServer proxy("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nthe proxy",
                    RawServer::Then::Close);
    ASSERT_TRUE(proxy.running());
    const std::string address = proxy.origin();
    const ScopedEnvironment httpProxy("http_proxy", address.c_str());
    const ScopedEnvironment allProxy("ALL_PROXY", address.c_str());
    const ScopedEnvironment allProxyLower("all_proxy", address.c_str());
    const ScopedEnvironment noProxy("no_proxy", nullptr);
    const ScopedEnvironment noProxyUpper("NO_PROXY", nullptr);
    EXPECT_EQ(httpGet(site.url("/page"), shortLimits()), kPageBody);
    EXPECT_EQ(proxy.connections(), 0);
}

TEST_F(HttpGet, IsSafeFromSeveralThreadsAtOnce) {
    // No more than the test server's listen backlog of 5: beyond it connections wait for a SYN
    // to be sent again, a second later.
    constexpr int kThreads = 4;
    constexpr int kRequestsEach = 20;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequestsEach; ++i) {
                const std::string name = "thread" + std::to_string(t) + "-" + std::to_string(i);
                if (httpGet(site.url("/named/" + name), shortLimits()) != name) {
                    ++wrong;
                }
                if (i % 5 == 0 && httpGet(site.url("/binary"), shortLimits()) != everyByteValue()) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
}

// Servers that end every connection, in their own way: the next request opens another.
TEST(HttpGetConnections, WorkWithServersThatCloseEveryConnection) {
    const std::string replies[] = {
        "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nkept",
        "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nkept",
        "HTTP/1.0 200 OK\r\n\r\nkept",  // the end of the connection ends the body
    };
    for (const std::string& reply : replies) {
        RawServer server(reply, RawServer::Then::Close);
        ASSERT_TRUE(server.running());
        const auto start = Clock::now();
        HttpTransfers transfers(2, shortLimits());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(httpGet(server.url(), shortLimits()), "kept") << reply;
            EXPECT_EQ(transfers.take(transfers.start(server.url())).body, "kept") << reply;
        }
        EXPECT_EQ(server.connections(), 6) << reply;
        EXPECT_LT(elapsedSince(start), milliseconds(2000)) << reply;
    }
}

TEST(HttpGetNothingToRead, GivesEmptyDataAtOnce) {
    RefusingPort refusing;
    ASSERT_GT(refusing.port(), 0);
    const std::string cases[] = {
        "http://127.0.0.1:" + std::to_string(refusing.port()) + "/page",  // refused
        "",                                                               // no address at all
        "http://",                                                        // no host
        "127.0.0.1:" + std::to_string(refusing.port()) + "/\xB0\xA1",     // no scheme, GBK path
        "file:///etc/hostname",  // only the web, never a local file
        "gopher://127.0.0.1:" + std::to_string(refusing.port()) + "/",
    };
    for (const auto& url : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(httpGet(ByteText(url), shortLimits()), "") << url;
        EXPECT_LT(elapsedSince(start), milliseconds(1000)) << url;
    }
}

class HttpGetMisbehavingServer : public ::testing::TestWithParam<Misbehaviour> {};

TEST_P(HttpGetMisbehavingServer, ReturnsWhatArrivedWithinTheLimits) {
    const Misbehaviour& c = GetParam();
    RawServer server(c.reply, c.then);
    ASSERT_TRUE(server.running());
    const auto start = Clock::now();
    const HttpResponse response = httpFetch(server.url(), shortLimits());
    const ByteData& body = response.body;
    const milliseconds took = elapsedSince(start);
    EXPECT_EQ(body.size(), c.expected.size());
    EXPECT_TRUE(body == c.expected);
    EXPECT_EQ(response.complete, c.whole);
    EXPECT_EQ(response.timedOut, c.stalls);
    EXPECT_LT(took, c.atMost);
    EXPECT_EQ(server.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpGetMisbehavingServer, ::testing::ValuesIn(misbehaviours()),
                         caseName);

// A body of `total` bytes sent in pieces of `piece` bytes every 100 ms.
LoopbackServer pacedServer(size_t piece, size_t total) {
    return LoopbackServer([piece, total](httplib::Server& server) {
        server.Get("/paced", [piece, total](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                total, "application/octet-stream",
                [piece](size_t offset, size_t length, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(milliseconds(100));
                    const size_t size = std::min(piece, length);
                    const ByteData bytes = firstBytes(static_cast<int>(offset + size));
                    // A client that hung up ends the handler at the next piece.
                    return sink.write(bytes.data() + offset, size);
                });
        });
    });
}

TEST(HttpGetSlowServer, EndsATrickleBelowTheFloorButNotASlowSteadyTransfer) {
    // The default floor, judged over two seconds instead of a minute.
    HttpLimits limits = shortLimits();
    limits.lowSpeedBytes = defaultHttpLimits().lowSpeedBytes;
    struct Case {
        const char* name;
        size_t piece;
        size_t total;
        milliseconds atMost;
        bool cut;
    };
    const Case cases[] = {
        // 20 bytes a second, as a server that holds an archive for hours; the body would end after
        // eight seconds, so a floor that lets it pass fails here rather than hangs.
        {"trickle", 2, 160, kAfterTheStall, true},
        // 4 kB a second for three seconds: slow, but longer than the window and above the floor.
        {"steady", 400, 12000, milliseconds(5000), false},
    };
    for (const auto& c : cases) {
        const LoopbackServer server = pacedServer(c.piece, c.total);
        ASSERT_TRUE(server.running());
        const auto start = Clock::now();
        const HttpResponse response = httpFetch(server.url("/paced"), limits);
        EXPECT_LT(elapsedSince(start), c.atMost) << c.name;
        EXPECT_EQ(response.timedOut, c.cut) << c.name;
        EXPECT_EQ(response.complete, !c.cut) << c.name;
        EXPECT_EQ(response.status, 200) << c.name;
        // What arrived before the cut is kept.
        EXPECT_FALSE(response.body.empty()) << c.name;
        EXPECT_TRUE(response.body == firstBytes(static_cast<int>(response.body.size()))) << c.name;
        EXPECT_EQ(response.body.size() == c.total, !c.cut) << c.name;
    }
}

// Bodies for the caps and the time bound: "/endless" never ends and announces no length, sending
// 64 kB pieces as fast as it goes or, with ?slow, 150 bytes every 100 ms (1.5 kB/s, above the
// stall floor); "/announced/N" announces N bytes and sends them at 4 kB/s.
LoopbackServer boundedServer() {
    return LoopbackServer([](httplib::Server& server) {
        server.Get("/endless", [](const httplib::Request& req, httplib::Response& res) {
            const bool slow = req.has_param("slow");
            res.set_content_provider("application/octet-stream",
                                     [slow](size_t, httplib::DataSink& sink) {
                                         if (slow)
                                             std::this_thread::sleep_for(milliseconds(100));
                                         const ByteData piece(slow ? 150 : 65536, 'x');
                                         return sink.write(piece.data(), piece.size());
                                     });
        });
        server.Get(R"(/announced/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const size_t total = std::stoul(req.matches[1]);
            res.set_content_provider(total, "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(milliseconds(100));
                                         const size_t size = std::min<size_t>(400, length);
                                         const ByteData bytes =
                                             firstBytes(static_cast<int>(offset + size));
                                         return sink.write(bytes.data() + offset, size);
                                     });
        });
    });
}

// No body lasts for ever: one above its kind's cap ends as a failed request with nothing kept,
// a body that never ends is cut at the time bound even above the stall floor, and a body of
// announced length that keeps above the floor arrives whole however long the bound's base.
TEST(HttpGetBounds, EndlessBodiesEndAtTheCapOrTheTimeBound) {
    HttpLimits limits = shortLimits();
    limits.lowSpeedBytes = defaultHttpLimits().lowSpeedBytes;  // 1.5 kB/s keeps above it
    // With the stall time of two seconds: a body of no announced length may take three.
    limits.page = {std::int64_t{1} << 20, 1024};
    limits.archive = {std::int64_t{4} << 20, 1024};
    const LoopbackServer server = boundedServer();
    ASSERT_TRUE(server.running());
    struct Case {
        const char* name;
        const char* path;
        BodyKind kind;
        bool tooLarge, timedOut, whole;
        size_t atLeast;  // bytes kept
        milliseconds atMost;
    };
    const Case cases[] = {
        {"endless page", "/endless", BodyKind::page, true, false, false, 0, milliseconds(1500)},
        {"endless archive", "/endless", BodyKind::archive, true, false, false, 0,
         milliseconds(2500)},
        {"slow endless", "/endless?slow", BodyKind::page, false, true, false, 1500,
         milliseconds(4000)},
        {"announced above the cap", "/announced/2000000", BodyKind::page, true, false, false, 0,
         milliseconds(1000)},
        // 12 kB at 4 kB/s: three seconds, past the bound of an unannounced body, within the
        // stall time + 12 kB at the floor.
        {"announced and steady", "/announced/12000", BodyKind::page, false, false, true, 12000,
         milliseconds(6000)},
    };
    for (const auto& c : cases) {
        const auto start = Clock::now();
        const HttpResponse response = httpFetch(server.url(c.path), limits, c.kind);
        EXPECT_LT(elapsedSince(start), c.atMost) << c.name;
        EXPECT_EQ(response.tooLarge, c.tooLarge) << c.name;
        EXPECT_EQ(response.timedOut, c.timedOut) << c.name;
        EXPECT_EQ(response.complete, c.whole) << c.name;
        EXPECT_EQ(response.succeeded(), c.whole) << c.name;
        EXPECT_GE(response.body.size(), c.atLeast) << c.name;
        if (c.tooLarge) {
            EXPECT_TRUE(response.body.empty()) << c.name;
        }
    }
    // The transfers in flight keep the same bounds, by the kind each was started with: a 2 MB
    // body passes as an archive and fails as a page.
    const LoopbackServer twoMegabytes([](httplib::Server& server) {
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(ByteData(std::size_t{2} << 20, 'r'), "application/octet-stream");
        });
    });
    ASSERT_TRUE(twoMegabytes.running());
    HttpTransfers transfers(2, limits);
    const auto page = transfers.start(twoMegabytes.url("/big"), BodyKind::page);
    const auto archive = transfers.start(twoMegabytes.url("/big"), BodyKind::archive);
    const HttpResponse asPage = transfers.take(page);
    const HttpResponse asArchive = transfers.take(archive);
    EXPECT_TRUE(asPage.tooLarge);
    EXPECT_TRUE(asPage.body.empty());
    EXPECT_TRUE(asArchive.succeeded());
    EXPECT_EQ(asArchive.body.size(), std::size_t{2} << 20);
}

TEST(HttpLimitsArchiveCap, ComesFromMegabytes) {
    EXPECT_EQ(archiveCapFromMegabytes(1024), std::int64_t{1} << 30);
    EXPECT_EQ(archiveCapFromMegabytes(3), std::int64_t{3} << 20);
    EXPECT_EQ(archiveCapFromMegabytes(0), HttpLimits().archive.maxBytes);
    EXPECT_EQ(archiveCapFromMegabytes(-5), HttpLimits().archive.maxBytes);
    EXPECT_GT(archiveCapFromMegabytes(INT64_MAX), std::int64_t{1} << 40);
}

TEST(DefaultHttpLimits, AGuardPutsTheLimitsItReplacedBack) {
    const HttpLimits original = defaultHttpLimits();
    HttpLimits shorter = original;
    shorter.lowSpeedSeconds = 2;
    HttpLimits shortest = shorter;
    shortest.connectTimeoutMs = 100;
    {
        const auto outer = setDefaultHttpLimits(shorter);
        EXPECT_EQ(defaultHttpLimits().lowSpeedSeconds, 2);
        {
            const auto inner = setDefaultHttpLimits(shortest);
            EXPECT_EQ(defaultHttpLimits().connectTimeoutMs, 100);
        }
        EXPECT_EQ(defaultHttpLimits().connectTimeoutMs, original.connectTimeoutMs);
        EXPECT_EQ(defaultHttpLimits().lowSpeedSeconds, 2);
    }
    EXPECT_EQ(defaultHttpLimits().lowSpeedSeconds, original.lowSpeedSeconds);
    EXPECT_EQ(defaultHttpLimits().lowSpeedBytes, original.lowSpeedBytes);
    EXPECT_EQ(defaultHttpLimits().connectTimeoutMs, original.connectTimeoutMs);
}

}  // namespace
}  // namespace lumora
