#pragma once

// Servers on loopback ports for the HTTP tests, the bodies they serve, and the table of ways a
// server misbehaves after accepting a connection.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/byte_text.h"
#include "platform/http.h"
#include "tests/platform/loopback_socket.h"

namespace lumora::http_fixture {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline milliseconds elapsedSince(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Short enough that a stalled server costs a test about two seconds instead of a minute. curl
// judges the speed by its average over the last few seconds, so with a low floor a burst of a few
// hundred bytes followed by silence would still count as moving for seconds more; a floor of
// 100 kB/s is below every loopback transfer that works and above every burst the tests send.
inline HttpLimits shortLimits() {
    HttpLimits limits;
    limits.connectTimeoutMs = 2000;
    limits.lowSpeedBytes = 100000;
    limits.lowSpeedSeconds = 2;
    // One request per fetch: what a single request gives is judged here, and the tries again
    // have tests of their own.
    limits.tries = 1;
    return limits;
}

// Every byte value twice, zero bytes and 0x80-0xFF among them (167 is odd, so i * 167 runs
// through all residues modulo 256).
inline ByteData everyByteValue() {
    ByteData bytes;
    for (int i = 0; i < 512; ++i) {
        bytes.push_back(static_cast<char>((i * 167) & 0xFF));
    }
    return bytes;
}

// Several megabytes arrive in many pieces; each piece must be appended in order.
inline const ByteData& kLargeBody() {
    static const ByteData body = [] {
        ByteData bytes;
        std::uint32_t state = 12345;
        for (int i = 0; i < 3 * 1024 * 1024; ++i) {
            state = state * 1103515245u + 12345u;
            bytes.push_back(static_cast<char>(state >> 24));
        }
        return bytes;
    }();
    return body;
}

inline ByteData firstBytes(int count) {
    ByteData bytes;
    const ByteData all = everyByteValue();
    while (static_cast<int>(bytes.size()) < count) {
        bytes += all;
    }
    bytes.resize(static_cast<size_t>(count));
    return bytes;
}

inline constexpr char kPageBody[] = "<html><body>listing page</body></html>";
inline constexpr char kMissingBody[] = "<html>no such page</html>";
inline constexpr char kArrivedBody[] = "arrived after the redirects";

// A cpp-httplib server on an ephemeral loopback port with the routes its owner gives it.
class LoopbackServer {
public:
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
        // Without it a small answer may wait for the delayed ACK of the client.
        server_.set_tcp_nodelay(true);
        routes(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0) {
            thread_ = std::thread([this] { server_.listen_after_bind(); });
            // stop() before the accept loop has started would be lost and join would hang.
            const auto start = Clock::now();
            while (!server_.is_running() && elapsedSince(start) < milliseconds(5000)) {
                std::this_thread::sleep_for(milliseconds(1));
            }
        }
    }
    ~LoopbackServer() {
        server_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool running() const { return port_ > 0 && server_.is_running(); }
    ByteText url(const std::string& path) const {
        return ByteText("http://127.0.0.1:" + std::to_string(port_) + path);
    }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

struct SeenRequest {
    std::string method;
    std::string path;
    std::string version;
    httplib::Headers headers;
};

// A well-behaved server that records what it was asked.
class SiteServer {
public:
    SiteServer()
        : server_([this](httplib::Server& server) {
              route(server, "/page", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(kPageBody, "text/html");
              });
              route(server, "/missing", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 404;
                  res.set_content(kMissingBody, "text/html");
              });
              route(server, "/binary", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(everyByteValue(), "application/octet-stream");
              });
              route(server, "/large", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(kLargeBody(), "application/octet-stream");
              });
              route(server, "/empty", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content("", "text/html");
              });
              route(server, R"(/hop/(\d+))",
                    [](const httplib::Request& req, httplib::Response& res) {
                        const int left = std::stoi(req.matches[1]);
                        if (left == 0) {
                            res.set_content(kArrivedBody, "text/plain");
                        } else {
                            res.set_redirect("/hop/" + std::to_string(left - 1));
                        }
                    });
              // Answers with the decoded name, so a caller sees which path the server received.
              route(server, R"(/named/(.*))",
                    [](const httplib::Request& req, httplib::Response& res) {
                        res.set_content(req.matches[1].str(), "application/octet-stream");
                    });
          }) {}

    bool running() const { return server_.running(); }
    ByteText url(const std::string& path) const { return server_.url(path); }
    std::vector<SeenRequest> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void route(httplib::Server& server, const std::string& pattern,
               httplib::Server::Handler handler) {
        server.Get(pattern, [this, handler = std::move(handler)](const httplib::Request& req,
                                                                 httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({req.method, req.path, req.version, req.headers});
            }
            handler(req, res);
        });
    }

    // Declared before the server, so they outlive its handlers.
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    LoopbackServer server_;
};

// A TCP server on 127.0.0.1 that answers every connection with fixed bytes and then either
// closes or falls silent: the answers a proper server library will not give. It serves one
// connection at a time.
class RawServer {
public:
    enum class Then { Close, FallSilent };

    RawServer(std::string reply, Then then) : reply_(std::move(reply)), then_(then) {
        listener_ = loopbackSocket(true, port_);
        if (listener_ != kNoSocket)
            thread_ = std::thread([this] { serve(); });
    }

    ~RawServer() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        closeSocket(listener_);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    bool running() const { return port_ > 0; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    ByteText url() const { return ByteText(origin() + "/"); }
    int connections() const { return connections_; }
    // Connections whose client has hung up.
    int hungUp() const { return hungUp_; }

private:
    void serve() {
        while (waitReadable(listener_, stopping_)) {
            const Socket connection = acceptConnection(listener_);
            if (connection != kNoSocket) {
                ++connections_;
                answer(connection);
                closeSocket(connection);
            }
        }
    }

    void answer(Socket connection) {
        // The request is read first: closing a socket with unread data resets the connection,
        // and the reset may discard the reply before the client has read it.
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos &&
               waitReadable(connection, stopping_)) {
            const long n = receiveSome(connection, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            request.append(buffer, static_cast<size_t>(n));
        }
        if (!sendAll(connection, reply_.data(), reply_.size())) {
            return;
        }
        if (then_ == Then::Close) {
            shutdownSending(connection);
        }
        // Holds the connection until the client hangs up.
        while (waitReadable(connection, stopping_)) {
            if (receiveSome(connection, buffer, sizeof buffer) <= 0) {
                ++hungUp_;
                return;
            }
        }
    }

    std::string reply_;
    Then then_;
    Socket listener_ = kNoSocket;
    int port_ = -1;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> connections_ = 0;
    std::atomic<int> hungUp_ = 0;
    std::thread thread_;
};

// A loopback port bound but not listening: a connection to it is refused at once, and no other
// program can take the port while the test runs.
class RefusingPort {
public:
    RefusingPort() : socket_(loopbackSocket(false, port_)) {}
    ~RefusingPort() { closeSocket(socket_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return port_; }

private:
    int port_ = -1;
    Socket socket_ = kNoSocket;
};

// A server that misbehaves after accepting: what arrived before it broke off is the answer, and
// a silent server costs no more than the low-speed limit.
struct Misbehaviour {
    const char* name;
    std::string reply;
    RawServer::Then then;
    ByteData expected;
    milliseconds atMost;
    bool whole = false;   // whether the transfer counts as complete
    bool stalls = false;  // whether the low-speed limit ends it
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const Misbehaviour& c, std::ostream* out) {
    *out << c.name;
}

inline std::string headWithLength(int length) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

inline const milliseconds kPrompt(1000);
// The two-second low-speed limit plus room for a busy machine.
inline const milliseconds kAfterTheStall(4500);

inline std::vector<Misbehaviour> misbehaviours() {
    using Then = RawServer::Then;
    return {
        {"CutOffAfterPartOfItsLength", headWithLength(1000) + firstBytes(400), Then::Close,
         firstBytes(400), kPrompt},
        {"EndsTheBodyByClosingWithoutALength", "HTTP/1.0 200 OK\r\n\r\n" + firstBytes(700),
         Then::Close, firstBytes(700), kPrompt, true},
        {"ClosesWithoutAnswering", "", Then::Close, "", kPrompt},
        {"ClosesAfterTheHead", headWithLength(10), Then::Close, "", kPrompt},
        {"AnswersGarbage", "not an http answer\r\n\r\n", Then::Close, "", kPrompt},
        {"AcceptsAndNeverAnswers", "", Then::FallSilent, "", kAfterTheStall, false, true},
        {"StallsAfterPartOfTheBody", headWithLength(1000) + firstBytes(400), Then::FallSilent,
         firstBytes(400), kAfterTheStall, false, true},
    };
}

inline std::string caseName(const ::testing::TestParamInfo<Misbehaviour>& info) {
    return info.param.name;
}

}  // namespace lumora::http_fixture
