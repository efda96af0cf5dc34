// run.sh's check of the demo site's port: a port held by a program that accepts connections and
// never answers is reported, with the way to choose another, within a few seconds; a free port
// passes.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/temporary_directory.h"
#include "tests/terminal/child_program.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// A listening socket on an ephemeral loopback port that never accepts: connections wait in
// its backlog, as with a server that hangs.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(); }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(DemoSitePort, ATakenPortIsReportedInTimeAndAFreeOnePasses) {
    fixture::TemporaryDirectory temp;
    SilentListener listener;
    ASSERT_GT(listener.port(), 0);
    const std::string port = std::to_string(listener.port());

    const auto started = std::chrono::steady_clock::now();
    fixture::ChildProgram taken(LUMORA_DEMO_PORT_CHECK, {port}, temp.native("taken"));
    EXPECT_EQ(taken.wait(20s), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    const std::string said = taken.errors();
    EXPECT_NE(said.find("port " + port), std::string::npos) << said;
    EXPECT_NE(said.find("LUMORA_DEMO_SITE_PORT=" + std::to_string(listener.port() + 1)),
              std::string::npos)
        << said;

    listener.close();
    fixture::ChildProgram free(LUMORA_DEMO_PORT_CHECK, {port}, temp.native("free"));
    EXPECT_EQ(free.wait(20s), 0) << free.errors();
}

}  // namespace
}  // namespace lumora
