#pragma once

// The few socket calls the hand-made test servers make, on Winsock 2 and on POSIX sockets
// alike: a listener or a bound port on 127.0.0.1, waiting, reading, writing and ending a
// connection.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // windows.h would otherwise hide std::min and std::max behind macros
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace lumora::http_fixture {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

// Winsock serves nobody before WSAStartup; once per process is enough, and it is never undone
// while a test may still use a socket.
inline bool socketsReady() {
#ifdef _WIN32
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
#else
    return true;
#endif
}

inline void closeSocket(Socket socket) {
    if (socket == kNoSocket)
        return;
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(port));
    return addr;
}

// A TCP socket bound to an ephemeral port of 127.0.0.1, listening when asked to; kNoSocket
// when any step fails. The port goes to `port`.
inline Socket loopbackSocket(bool listening, int& port) {
    port = -1;
    if (!socketsReady())
        return kNoSocket;
    const Socket socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket == kNoSocket)
        return kNoSocket;
    sockaddr_in addr = loopbackAddress(0);
    socklen_t length = sizeof addr;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        (listening && ::listen(socket, 8) != 0) ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        closeSocket(socket);
        return kNoSocket;
    }
    port = ntohs(addr.sin_port);
    return socket;
}

// Whether a server on the loopback port accepts a connection now (the connection is closed at
// once, nothing asked).
inline bool acceptsConnections(int port) {
    if (!socketsReady())
        return false;
    const Socket socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket == kNoSocket)
        return false;
    const sockaddr_in addr = loopbackAddress(port);
    const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&addr),
                                     static_cast<socklen_t>(sizeof addr)) == 0;
    closeSocket(socket);
    return connected;
}

// Waits in short steps until the socket has something to read (a connection to accept, bytes,
// or the end of the stream), so that `stopping` can end the wait whatever the other side does.
// False once stopping or when the wait itself fails.
inline bool waitReadable(Socket socket, const std::atomic<bool>& stopping) {
#ifdef _WIN32
    WSAPOLLFD entry{socket, POLLIN, 0};
#else
    pollfd entry{socket, POLLIN, 0};
#endif
    while (!stopping) {
#ifdef _WIN32
        const int ready = ::WSAPoll(&entry, 1, 20);
        if (ready < 0)
            return false;
#else
        const int ready = ::poll(&entry, 1, 20);
        if (ready < 0 && errno != EINTR)
            return false;
#endif
        if (ready > 0)
            return true;
    }
    return false;
}

inline Socket acceptConnection(Socket listener) {
    return ::accept(listener, nullptr, nullptr);
}

// The bytes read, 0 at the end of the stream, below 0 on a failure.
inline long receiveSome(Socket socket, char* buffer, size_t size) {
#ifdef _WIN32
    return ::recv(socket, buffer, static_cast<int>(size), 0);
#else
    return static_cast<long>(::recv(socket, buffer, size, 0));
#endif
}

// Sends everything; false when the client went away first (on POSIX without the SIGPIPE that
// would end the test program; Winsock raises no signal).
inline bool sendAll(Socket socket, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
#ifdef _WIN32
        const long n = ::send(socket, data + sent, static_cast<int>(size - sent), 0);
#else
        const long n = static_cast<long>(::send(socket, data + sent, size - sent, MSG_NOSIGNAL));
#endif
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Ends the sending half: the client reads the end of the stream, the connection stays open.
inline void shutdownSending(Socket socket) {
#ifdef _WIN32
    ::shutdown(socket, SD_SEND);
#else
    ::shutdown(socket, SHUT_WR);
#endif
}

// Makes the coming close reset the connection instead of ending it in order.
inline void resetOnClose(Socket socket) {
    linger abrupt{};
    abrupt.l_onoff = 1;
    abrupt.l_linger = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abrupt),
                 sizeof abrupt);
}

}  // namespace lumora::http_fixture
