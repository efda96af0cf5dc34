#pragma once

// A local stand-in for the e-book site and the update server: one HTTP server on 127.0.0.1 that
// answers for the catalogue, cover, text-page and download hosts and for the update server (their
// paths never overlap). Listing pages, text pages, covers and archives follow a Catalogue made
// from a seed; fault rules make chosen requests fail.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_text.h"
#include "core/site_profile.h"
#include "lumora_site_hosts.h"
#include "tools/demo-site/catalogue.h"
#include "tools/demo-site/faults.h"
#include "tools/demo-site/program_signer.h"

namespace lumora::demo {

inline constexpr int kDefaultPort = build::kDemoSitePort;
inline constexpr const char* kDefaultUpdateVersion = "1190";

// The update server's documents and the executables they name.
inline constexpr const char* kVersionPath = "/shelfnote/banben";
inline constexpr const char* kUpdaterUrlPath = "/shelfnote/gengxincx";
inline constexpr const char* kBatchUrlPath = "/shelfnote/gengxin";
inline constexpr const char* kUpdaterFilePath = "/shelfnote/files/updater";
inline constexpr const char* kBatchFilePath = "/shelfnote/files/lumora";
// Each executable's signature lies at its URL with this appended.
inline constexpr const char* kSignatureSuffix = ".minisig";
// The executables' Windows names; a program directory holds them under the platform's names.
inline constexpr const char* kUpdaterWindowsName = "Lumora-更新.exe";
inline constexpr const char* kBatchWindowsName = "Lumora.exe";

// Connections served at once, each on its own worker, and connections the system may hold
// before the server accepts them; a harvest keeps several transfers in flight.
inline constexpr int kWorkerThreads = 128;
// Requests one connection carries before the server closes it.
inline constexpr int kKeepAliveRequests = 1000;
inline constexpr int kListenBacklog = 512;

class DemoSite {
public:
    explicit DemoSite(std::uint64_t seed = kDefaultSeed);
    ~DemoSite();  // stops the server
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    // Serves on 127.0.0.1:port (0: a free port the system picks) from a thread pool and returns
    // the port, or -1 when the port cannot be bound. A running server is stopped first.
    int start(int port = 0);
    void stop();
    bool running() const;
    int port() const;             // 0 while stopped
    std::string address() const;  // "127.0.0.1:PORT"
    // The site profile with every host at this server's address, as the pages use it.
    SiteProfile profile() const;
    const Catalogue& catalogue() const;

    // The rules replace the earlier ones; the first rule that hits a request applies. Every path
    // counts as not yet asked for again (the busy and reset faults hit a path's first request).
    void setFaults(std::vector<FaultRule> rules);
    void setUpdateVersion(std::string version);
    void setUpdaterExecutable(ByteData bytes);
    void setBatchExecutable(ByteData bytes);
    // A directory (UTF-8 path) of program files that replaces the two executables above: the
    // updater is its file "Lumora-更新" and the batch edition "Lumora" (on Windows with
    // ".exe"), read at every request. The document naming a program's URL is empty while its
    // file is missing, and the URL then answers 404. The empty path goes back to the bytes.
    void setProgramDirectory(std::string directory);
    // The key that signs the programs: a fresh one of the site's own unless set.
    void setSigningKey(const SigningKey& key);
    // The base64 public key line that checks the site's signatures.
    std::string publicKeyLine() const;
    // What is served beside each program: its good signature unless set otherwise.
    void setServedSignature(ServedSignature kind);
    // Every answer waits this long after its request arrived, each on its own: concurrent
    // requests wait side by side.
    void setLatency(int milliseconds);
    // A network's round trip: every answer waits one, and the first answer on a new connection
    // one more (the handshake), so that a client that keeps its connections saves them.
    void setRoundTrip(int milliseconds);
    // Every archive made at this size (0: each at the catalogue's own size).
    void setArchiveSize(int bytes);

    // Every request's path, in the order the requests arrived (concurrent requests included;
    // a request is recorded before its latency).
    std::vector<std::string> servedPaths() const;
    // The same with the moment each request arrived.
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> servedLog() const;
    // Also makes every path count as not yet asked for.
    void clearServedPaths();
    // Bytes of the bodies sent since the site started (a 304 sends none), without headers and
    // without the bodies of fault rules.
    std::uint64_t bodyBytesSent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::demo
