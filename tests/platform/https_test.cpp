// A host given with https:// is asked over TLS and checked against the trusted certificates: a
// server whose certificate does not check out gives a failed request, tried only once.

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/site_profile.h"
#include "platform/http.h"
#include "platform/http_transfers.h"
#include "tests/platform/http_test_servers.h"
#include "tests/platform/loopback_socket.h"
#include "tests/support/temporary_directory.h"
#include "tests/terminal/child_program.h"

namespace lumora {
namespace {

using namespace http_fixture;

// A TLS server on an ephemeral loopback port with a certificate made for 127.0.0.1 by the
// openssl tool, which no system trusts.
bool makeCertificate(const std::string& key, const std::string& certificate) {
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + certificate + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class TlsServer {
public:
    explicit TlsServer(const fixture::TemporaryDirectory& directory)
        : certificate_(directory.native("cert.pem")), key_(directory.native("key.pem")) {
        if (!makeCertificate(key_, certificate_))
            return;
        server_ = std::make_unique<httplib::SSLServer>(certificate_.c_str(), key_.c_str());
        if (!server_->is_valid())
            return;
        server_->Get("/dianzishu/UploadPic/a.jpg",
                     [this](const httplib::Request&, httplib::Response& res) {
                         ++requests_;
                         res.set_content("a picture over TLS", "image/jpeg");
                     });
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            return;
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        const auto start = Clock::now();
        while (!server_->is_running() && elapsedSince(start) < milliseconds(5000))
            std::this_thread::sleep_for(milliseconds(1));
    }
    ~TlsServer() {
        if (server_)
            server_->stop();
        if (thread_.joinable())
            thread_.join();
    }

    bool running() const { return server_ && port_ > 0 && server_->is_running(); }
    std::string host() const { return "https://127.0.0.1:" + std::to_string(port_); }
    const std::string& certificate() const { return certificate_; }
    int requests() const { return requests_; }

private:
    std::string certificate_, key_;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = -1;
    std::atomic<int> requests_ = 0;
    std::thread thread_;
};

TEST(Https, TheCoverBaseFollowsTheHostAndTheCertificateIsChecked) {
    const fixture::TemporaryDirectory directory;
    TlsServer server(directory);
    ASSERT_TRUE(server.running()) << "openssl could not make a certificate, or TLS is missing";
    const SiteProfile profile(siteHostsAt(server.host()));
    const ByteText url = profile.coverUrl(ByteText("a.jpg"));
    ASSERT_EQ(url.str(), server.host() + "/dianzishu/UploadPic/a.jpg");

    HttpLimits trusting = shortLimits();
    trusting.certificateFile = server.certificate();
    HttpLimits systemOnly = shortLimits();
    systemOnly.tries = 3;  // a failed check is final: no second try
    systemOnly.retryPauseMs = 10;

    const HttpResponse trusted = httpFetch(url, trusting);
    EXPECT_TRUE(trusted.succeeded());
    EXPECT_EQ(trusted.body, "a picture over TLS");
    {
        HttpTransfers transfers(2, trusting);
        EXPECT_EQ(transfers.take(transfers.start(url)).body, "a picture over TLS");
    }
    EXPECT_EQ(server.requests(), 2);

    // The system's certificates do not know this one: the request fails and nothing is asked.
    for (const HttpResponse& refused : {httpFetch(url, systemOnly), [&] {
                                            HttpTransfers transfers(2, systemOnly);
                                            return transfers.take(transfers.start(url));
                                        }()}) {
        EXPECT_FALSE(refused.succeeded());
        EXPECT_TRUE(refused.body.empty());
        EXPECT_EQ(refused.status, 0);
        EXPECT_EQ(refused.tries, 1);
    }
    EXPECT_EQ(server.requests(), 2);
}

// A loopback port nobody listens on at the moment it is returned; -1 when none was given.
int freeLoopbackPort() {
    int port = -1;
    closeSocket(loopbackSocket(false, port));
    return port;
}

// nghttpd, a server of HTTP/2 only, serving a folder over TLS: a request that is not HTTP/2 gets
// no answer from it, and its log names the connection each request came on.
TEST(Https, AnHttp2SiteCarriesTheTransfersOfItsHostTogetherOnOneConnection) {
    const fixture::TemporaryDirectory directory;
    const std::string key = directory.native("key.pem");
    const std::string certificate = directory.native("cert.pem");
    ASSERT_TRUE(makeCertificate(key, certificate));
    std::filesystem::create_directories(directory.path() + "/www/dianzishu/UploadPic");
    constexpr int kFiles = 12;
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream(directory.path() + "/www/dianzishu/UploadPic/" + std::to_string(i) + ".jpg")
            << "cover " << i << std::string(20000 + i, 'x');
    }
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    fixture::ChildProgram server("/usr/sbin/nghttpd",
                                 {"--address=127.0.0.1", "--htdocs=" + directory.path() + "/www",
                                  "--verbose", std::to_string(port), key, certificate},
                                 directory.native("nghttpd"));
    ASSERT_TRUE(server.started()) << "nghttpd (nghttp2-server) is missing";
    const auto start = Clock::now();
    while (!acceptsConnections(port) && elapsedSince(start) < milliseconds(5000))
        std::this_thread::sleep_for(milliseconds(10));

    const SiteProfile profile(siteHostsAt("https://127.0.0.1:" + std::to_string(port)));
    HttpLimits trusting = shortLimits();
    trusting.certificateFile = certificate;
    {
        HttpTransfers transfers(4, trusting);
        std::vector<HttpTransfers::Id> ids;
        for (int i = 0; i < kFiles; ++i)
            ids.push_back(transfers.start(profile.coverUrl(ByteText(std::to_string(i) + ".jpg"))));
        for (int i = 0; i < kFiles; ++i) {
            const HttpResponse response = transfers.take(ids[static_cast<size_t>(i)]);
            EXPECT_TRUE(response.succeeded()) << i;
            EXPECT_EQ(response.body.size(), 6 + std::to_string(i).size() + 20000 + i) << i;
        }
    }
    server.signal(SIGTERM);
    server.wait(milliseconds(5000));
    // Every request came on one connection (the readiness probe above opened one of its own and
    // asked nothing), the four in flight at once beside each other.
    std::istringstream log(server.output());
    std::set<std::string> connections;
    int requests = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find("recv HEADERS frame") == std::string::npos)
            continue;
        ++requests;
        connections.insert(line.substr(0, line.find(']') + 1));
    }
    EXPECT_EQ(requests, kFiles) << server.output().substr(0, 2000);
    EXPECT_EQ(connections.size(), 1u) << server.output().substr(0, 2000);
}

}  // namespace
}  // namespace lumora
