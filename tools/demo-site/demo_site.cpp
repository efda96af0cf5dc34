#include "tools/demo-site/demo_site.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "tools/demo-site/cover_renderer.h"
#include "tools/demo-site/site_router.h"

namespace lumora::demo {

namespace {

constexpr const char* kHost = "127.0.0.1";

// httplib 0.11 listens with a backlog of 5 as it binds: a burst of connections beyond that has
// its connection requests dropped, and each such client waits about a second before trying
// again. Listening once more on the bound socket raises the backlog.
class SiteServer : public httplib::Server {
public:
    void enlargeBacklog(int backlog) { ::listen(svr_sock_, backlog); }
};

// Sends the body per the delivery rule: a truncated body announces its whole length, sends the
// kept part and then fails the provider, which makes the server close the connection; a slow
// body pauses before each piece; an endless body announces no length and never ends.
void sendReply(httplib::Response& response, Reply reply) {
    response.status = reply.status;
    if (!reply.delivery) {
        response.set_content(reply.body, reply.contentType);
        return;
    }
    const FaultRule rule = *reply.delivery;
    auto body = std::make_shared<const ByteData>(std::move(reply.body));
    if (rule.kind == FaultKind::truncate) {
        const auto kept =
            static_cast<size_t>(static_cast<double>(body->size()) * rule.keepFraction);
        response.set_content_provider(body->size(), reply.contentType,
                                      [body, kept](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset >= kept)
                                              return false;
                                          return sink.write(body->data() + offset, kept - offset);
                                      });
        return;
    }
    const auto chunk = static_cast<size_t>(std::max(rule.chunkBytes, 1));
    const auto delay = std::chrono::milliseconds(rule.delayMs);
    if (rule.kind == FaultKind::endless || rule.kind == FaultKind::endlessSlow) {
        // No length: the body, then its bytes again and again, until the client goes.
        const bool slow = rule.kind == FaultKind::endlessSlow;
        const size_t piece = slow ? chunk : size_t{65536};
        auto filler = body->empty() ? std::make_shared<const ByteData>(piece, 'x') : body;
        response.set_content_provider(
            reply.contentType,
            [filler, piece, delay, slow](size_t offset, httplib::DataSink& sink) {
                if (slow)
                    std::this_thread::sleep_for(delay);
                std::string bytes;
                bytes.reserve(piece);
                while (bytes.size() < piece) {
                    const size_t at = (offset + bytes.size()) % filler->size();
                    bytes.append(*filler, at, std::min(piece - bytes.size(), filler->size() - at));
                }
                return sink.write(bytes.data(), bytes.size());
            });
        return;
    }
    response.set_content_provider(
        body->size(), reply.contentType,
        [body, chunk, delay](size_t offset, size_t length, httplib::DataSink& sink) {
            std::this_thread::sleep_for(delay);
            return sink.write(body->data() + offset, std::min(chunk, length));
        });
}

// Resets the connection the request came on: with lingering off, closing the socket sends a
// reset instead of an orderly end. httplib still owns the descriptor, so a fresh unconnected
// socket takes its number; the server's writes to it fail and it closes that one. The
// connection is found by its two ports among the process's sockets (Linux).
void resetConnection(const httplib::Request& request) {
    const int remotePort = std::atoi(request.get_header_value("REMOTE_PORT").c_str());
    const int localPort = std::atoi(request.get_header_value("LOCAL_PORT").c_str());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{}, local{};
        socklen_t peerLength = sizeof peer, localLength = sizeof local;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != remotePort ||
            ntohs(local.sin_port) != localPort)
            continue;
        const linger abrupt{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        const int stand_in = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (stand_in >= 0) {
            ::dup2(stand_in, fd);
            ::close(stand_in);
        }
        return;
    }
}

}  // namespace

struct DemoSite::Impl {
    explicit Impl(std::uint64_t seed) : catalogue(seed) {
        settings->updateVersion = kDefaultUpdateVersion;
        settings->updaterExecutable = "Lumora-update demo executable\n";
        settings->batchExecutable = "Lumora demo executable\n";
        settings->signingKey = newSigningKey();
        settings->strangerKey = newSigningKey();
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        std::shared_ptr<const SiteSettings> current;
        bool firstRequest = false;
        {
            std::lock_guard lock(mutex);
            served.push_back(request.path);
            servedAt.push_back(std::chrono::steady_clock::now());
            firstRequest = seen.insert(request.path).second;
            current = settings;
        }
        // A connection's first request also waits for the connection to be made, as the
        // handshake would cost over a real network.
        bool newConnection = false;
        if (current->rttMs > 0) {
            std::lock_guard lock(mutex);
            newConnection =
                connections.insert(request.remote_addr + ":" + std::to_string(request.remote_port))
                    .second;
        }
        // On this request's own worker, so concurrent requests wait side by side.
        const int waitMs = current->latencyMs + current->rttMs * (newConnection ? 2 : 1);
        if (waitMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        // The harvest asks over HTTP/1.0 on a fresh connection each time. httplib 0.11 already
        // closes such connections; saying so here keeps the header whatever its version does.
        if (request.version == "HTTP/1.0")
            response.set_header("Connection", "close");
        Reply reply = router->route(request.path, *current, firstRequest);
        if (reply.reset) {
            resetConnection(request);
            return;
        }
        if (reply.retryAfterSeconds >= 0)
            response.set_header("Retry-After", std::to_string(reply.retryAfterSeconds));
        if (!reply.etag.empty()) {
            response.set_header("ETag", reply.etag);
            response.set_header("Last-Modified", reply.lastModified);
            if (request.get_header_value("If-None-Match") == reply.etag ||
                request.get_header_value("If-Modified-Since") == reply.lastModified) {
                response.status = 304;
                return;
            }
        }
        // Bodies sent whole, as a client's traffic; the faults' bodies are not counted.
        if (!reply.delivery)
            bodyBytes += reply.body.size();
        sendReply(response, std::move(reply));
    }

    // Settings are replaced whole, so a request works with one consistent set.
    template <typename Change>
    void changeSettings(Change change) {
        std::lock_guard lock(mutex);
        auto changed = std::make_shared<SiteSettings>(*settings);
        change(*changed);
        settings = std::move(changed);
    }

    Catalogue catalogue;
    CoverRenderer covers;
    std::optional<SiteRouter> router;  // made at start, for the bound port
    std::unique_ptr<SiteServer> server;
    std::thread listener;
    int port = 0;

    mutable std::mutex mutex;  // guards settings and served
    std::shared_ptr<SiteSettings> settings = std::make_shared<SiteSettings>();
    std::vector<std::string> served;
    std::vector<std::chrono::steady_clock::time_point> servedAt;  // when each came
    // The paths asked for since the faults were set or the log cleared: the faults of a path's
    // first request hit only when the path is not in it.
    std::set<std::string> seen;
    // The client address and port of every connection a request came on, while a round trip is
    // set: a request on one not in it is its connection's first.
    std::set<std::string> connections;
    std::atomic<std::uint64_t> bodyBytes = 0;
};

DemoSite::DemoSite(std::uint64_t seed) : impl_(std::make_unique<Impl>(seed)) {}

DemoSite::~DemoSite() {
    stop();
}

int DemoSite::start(int port) {
    stop();
    CoverRenderer::prepareFonts();
    auto server = std::make_unique<SiteServer>();
    // Without it every small answer waits for the client's delayed acknowledgement.
    server->set_tcp_nodelay(true);
    // Connections stay open for the client's next requests, as a real site keeps them.
    server->set_keep_alive_max_count(kKeepAliveRequests);
    // The default pool has about as many workers as cores: with latency, requests beyond it
    // would queue behind the waiting ones.
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    const int bound = port == 0 ? server->bind_to_any_port(kHost)
                                : (server->bind_to_port(kHost, port) ? port : -1);
    if (bound <= 0)
        return -1;
    // Should this fail, the site still serves; only bursts of connections slow down.
    server->enlargeBacklog(kListenBacklog);

    impl_->port = bound;
    impl_->router.emplace(profile(), impl_->catalogue, impl_->covers);
    Impl* impl = impl_.get();
    server->Get(".*", [impl](const httplib::Request& request, httplib::Response& response) {
        impl->handle(request, response);
    });
    impl_->server = std::move(server);
    auto listenerDone = std::make_shared<std::atomic<bool>>(false);
    impl_->listener = std::thread([impl, listenerDone] {
        impl->server->listen_after_bind();
        *listenerDone = true;
    });
    // stop() only takes effect on a server that runs, so wait until it does (or gave up).
    while (!impl_->server->is_running() && !*listenerDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!impl_->server->is_running()) {
        stop();
        return -1;
    }
    return bound;
}

void DemoSite::stop() {
    if (!impl_->server)
        return;
    impl_->server->stop();
    impl_->listener.join();
    impl_->server.reset();
    impl_->router.reset();
    impl_->port = 0;
}

bool DemoSite::running() const {
    return impl_->server != nullptr;
}

int DemoSite::port() const {
    return impl_->port;
}

std::string DemoSite::address() const {
    return std::string(kHost) + ":" + std::to_string(port());
}

SiteProfile DemoSite::profile() const {
    return SiteProfile(siteHostsAt(address()));
}

const Catalogue& DemoSite::catalogue() const {
    return impl_->catalogue;
}

void DemoSite::setFaults(std::vector<FaultRule> rules) {
    impl_->changeSettings([&](SiteSettings& settings) { settings.faults = std::move(rules); });
    std::lock_guard lock(impl_->mutex);
    impl_->seen.clear();
}

void DemoSite::setUpdateVersion(std::string version) {
    impl_->changeSettings(
        [&](SiteSettings& settings) { settings.updateVersion = std::move(version); });
}

void DemoSite::setUpdaterExecutable(ByteData bytes) {
    impl_->changeSettings(
        [&](SiteSettings& settings) { settings.updaterExecutable = std::move(bytes); });
}

void DemoSite::setBatchExecutable(ByteData bytes) {
    impl_->changeSettings(
        [&](SiteSettings& settings) { settings.batchExecutable = std::move(bytes); });
}

void DemoSite::setSigningKey(const SigningKey& key) {
    impl_->changeSettings([&](SiteSettings& settings) { settings.signingKey = key; });
}

std::string DemoSite::publicKeyLine() const {
    std::lock_guard lock(impl_->mutex);
    return demo::publicKeyLine(impl_->settings->signingKey);
}

void DemoSite::setServedSignature(ServedSignature kind) {
    impl_->changeSettings([&](SiteSettings& settings) { settings.signature = kind; });
}

void DemoSite::setProgramDirectory(std::string directory) {
    impl_->changeSettings(
        [&](SiteSettings& settings) { settings.programDirectory = std::move(directory); });
}

void DemoSite::setRoundTrip(int milliseconds) {
    impl_->changeSettings(
        [&](SiteSettings& settings) { settings.rttMs = std::max(milliseconds, 0); });
}

void DemoSite::setArchiveSize(int bytes) {
    impl_->changeSettings(
        [&](SiteSettings& settings) { settings.archiveBytes = std::max(bytes, 0); });
}

void DemoSite::setLatency(int milliseconds) {
    impl_->changeSettings(
        [&](SiteSettings& settings) { settings.latencyMs = std::max(milliseconds, 0); });
}

std::vector<std::string> DemoSite::servedPaths() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->served;
}

std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> DemoSite::servedLog()
    const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> log;
    for (size_t i = 0; i < impl_->served.size(); ++i)
        log.emplace_back(impl_->served[i], impl_->servedAt[i]);
    return log;
}

std::uint64_t DemoSite::bodyBytesSent() const {
    return impl_->bodyBytes;
}

void DemoSite::clearServedPaths() {
    std::lock_guard lock(impl_->mutex);
    impl_->served.clear();
    impl_->servedAt.clear();
    impl_->seen.clear();
}

}  // namespace lumora::demo
