// Which HTTP client suits the Windows edition: libcurl (Schannel) or WinHTTP. Fetches the same
// pages of a site (the demo site's front page, the pages it links to and what those link to) with
// both, one connection kept open per client, in alternating rounds, and prints the time each took.
// A development probe: never shipped, built only by the Windows cross build.
//
// Usage: http_client_probe HOST PORT [ROUNDS]

// curl/curl.h brings winsock2.h, which must come before windows.h.
#include <curl/curl.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One response: status stays 0 when none was read.
struct Fetched {
    long status = 0;
    std::string body;
};

// The libcurl write callback; returning size * count accepts every byte, and any other count makes
// libcurl abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One easy handle reused by every get, so libcurl can keep the connection to the host open between
// requests; copying is deleted so the handle is never cleaned up twice.
class CurlClient {
public:
    CurlClient() : handle_(curl_easy_init()) {}
    ~CurlClient() { curl_easy_cleanup(handle_); }
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    // Only a transport failure gives nullopt; an HTTP error status still returns a Fetched.
    // WRITEDATA points at this call's local body, used only during curl_easy_perform.
    std::optional<Fetched> get(const std::string& url) {
        Fetched fetched;
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &fetched.body);
        curl_easy_setopt(handle_, CURLOPT_TIMEOUT, 20L);
        if (curl_easy_perform(handle_) != CURLE_OK)
            return std::nullopt;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &fetched.status);
        return fetched;
    }

private:
    CURL* handle_;
};

// UTF-8 never needs more UTF-16 units than it has bytes, so text.size() is room enough; a failed
// conversion returns 0 and leaves the result empty.
std::wstring wide(const std::string& text) {
    std::wstring result(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           result.data(), static_cast<int>(result.size()));
    result.resize(static_cast<size_t>(std::max(length, 0)));
    return result;
}

// The session and the connection to host:port are opened once; each get opens its own request
// handle on that connection. If WinHttpOpen fails there is no connection and every get returns
// nullopt.
class WinHttpClient {
public:
    WinHttpClient(const std::string& host, int port)
        : session_(WinHttpOpen(L"http_client_probe", WINHTTP_ACCESS_TYPE_NO_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)),
          connection_(session_ ? WinHttpConnect(session_, wide(host).c_str(),
                                                static_cast<INTERNET_PORT>(port), 0)
                               : nullptr) {
        // Resolve, connect, send and receive timeouts, in milliseconds.
        if (session_)
            WinHttpSetTimeouts(session_, 5000, 5000, 20000, 20000);
    }
    ~WinHttpClient() {
        if (connection_)
            WinHttpCloseHandle(connection_);
        if (session_)
            WinHttpCloseHandle(session_);
    }
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    // Takes a path, not a URL: host and port are fixed by the connection.
    std::optional<Fetched> get(const std::string& path) {
        if (!connection_)
            return std::nullopt;
        HINTERNET request = WinHttpOpenRequest(connection_, L"GET", wide(path).c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
        if (!request)
            return std::nullopt;
        std::optional<Fetched> result;
        // The response must be received before its headers and body can be read.
        if (WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                               0, 0, 0) &&
            WinHttpReceiveResponse(request, nullptr)) {
            Fetched fetched;
            DWORD status = 0;
            DWORD size = sizeof(status);
            WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                WINHTTP_NO_HEADER_INDEX);
            fetched.status = static_cast<long>(status);
            char buffer[65536];
            DWORD got = 0;
            bool ok = true;
            // WinHttpReadData returns TRUE with 0 bytes at the end of the body; a failed read ends
            // the loop with ok false, and the partial body is dropped.
            while ((ok = WinHttpReadData(request, buffer, sizeof(buffer), &got)) && got > 0)
                fetched.body.append(buffer, got);
            if (ok)
                result = std::move(fetched);
        }
        // The request handle is closed on every path once it was opened.
        WinHttpCloseHandle(request);
        return result;
    }

private:
    HINTERNET session_;
    HINTERNET connection_;
};

// The paths that a page links to (href and src), in page order; links to other hosts count as
// the probed server's own paths, as the demo site answers for every host of the site.
std::vector<std::string> linkedPaths(const std::string& page) {
    // The value must end at its quote, so a link with a query or fragment, such as
    // href="/list?page=2", does not match at all and is skipped.
    static const std::regex link(R"re((?:href|src)\s*=\s*["']([^"'#?]+)["'])re");
    static const std::regex absolute(R"re(^https?://[^/]+(/.*)$)re");
    std::vector<std::string> paths;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link);
         it != std::sregex_iterator(); ++it) {
        std::string path = (*it)[1].str();
        std::smatch parts;
        if (std::regex_match(path, parts, absolute))
            path = parts[1].str();
        if (!path.empty() && path[0] == '/')
            paths.push_back(path);
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: http_client_probe HOST PORT [ROUNDS]\n");
        return 2;
    }
    const std::string host = argv[1];
    const int port = std::atoi(argv[2]);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string base = "http://" + host + ":" + std::to_string(port);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The page list: the front page, what it links to, and what those pages link to.
    std::vector<std::string> paths{"/"};
    // The set drops duplicates across pages, while paths keeps the order of discovery.
    std::set<std::string> known{"/"};
    {
        CurlClient crawler;
        // Two levels, breadth first: depth 0 fetches "/", depth 1 fetches at most 20 of the paths
        // it found; paths found at depth 1 are listed but never fetched. If "/" links 30 paths,
        // depth 1 fetches paths[1] through paths[20].
        for (size_t depth = 0, begin = 0; depth < 2; ++depth) {
            const size_t end = std::min(paths.size(), begin + 20);
            for (size_t i = begin; i < end; ++i) {
                const auto page = crawler.get(base + paths[i]);
                // A failed or non-200 page adds no links.
                if (!page || page->status != 200)
                    continue;
                for (const std::string& path : linkedPaths(page->body))
                    if (known.insert(path).second)
                        paths.push_back(path);
            }
            begin = end;
        }
    }

    // A bounded list: the demo site links every listing page, and a few hundred pages suffice.
    constexpr size_t kMostPaths = 200;
    // Truncating keeps the paths found first.
    if (paths.size() > kMostPaths)
        paths.resize(kMostPaths);
    std::fprintf(stderr, "%zu URLs\n", paths.size());

    double curlMs = 0;
    double winHttpMs = 0;
    size_t bytes = 0;
    int mismatches = 0;
    // Each round fetches the whole list with curl, then with WinHTTP, each through a new client,
    // so the timing includes one client's setup and teardown.
    for (int round = 0; round < rounds; ++round) {
        std::vector<Fetched> byCurl;
        auto start = Clock::now();
        {
            CurlClient curl;
            for (const std::string& path : paths)
                byCurl.push_back(curl.get(base + path).value_or(Fetched{}));
        }
        curlMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();

        std::vector<Fetched> byWinHttp;
        start = Clock::now();
        {
            WinHttpClient winHttp(host, port);
            for (const std::string& path : paths)
                byWinHttp.push_back(winHttp.get(path).value_or(Fetched{}));
        }
        winHttpMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();

        // Mismatches add up over all rounds; bytes are counted from curl's answers in the first
        // round only.
        for (size_t i = 0; i < paths.size(); ++i) {
            if (byCurl[i].status != byWinHttp[i].status || byCurl[i].body != byWinHttp[i].body)
                ++mismatches;
            if (round == 0)
                bytes += byCurl[i].body.size();
        }
    }
    std::printf("%zu URLs, %zu bytes per round, %d rounds\n", paths.size(), bytes, rounds);
    std::printf("libcurl (Schannel build): %.1f ms per round\n", curlMs / rounds);
    std::printf("WinHTTP:                  %.1f ms per round\n", winHttpMs / rounds);
    std::printf("answers that differ between the two: %d\n", mismatches);
    curl_global_cleanup();
    return mismatches == 0 ? 0 : 1;
}
