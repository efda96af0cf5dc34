#include "platform/curl_request.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/update_documents.h"

namespace lumora {

// Room for a body of the announced length at once saves growing it piece by piece; an
// announcement beyond any archive of the site is not believed.
constexpr curl_off_t kLargestReservedBody = 64 * 1024 * 1024;

// What curl reads for one transfer before handing it on. libcurl 7.88's HTTP/2 reader stops the
// connection's frames at a transfer whose buffer is full; when that transfer then ends, the frames
// read after it stay unread in the connection's buffer, and the other transfers on the connection
// wait for their low-speed limit. Pages and covers are far below this size, so their buffers never
// fill; the default (16 kB) filled with two frames of a cover.
constexpr long kReceiveBufferBytes = 512 * 1024;

bool CurlRequest::withinBounds(size_t more) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
        announced = -1;
    if (received_ + static_cast<std::int64_t>(more) > bounds_.maxBytes ||
        (announced > 0 && announced > bounds_.maxBytes)) {
        tooLarge_ = true;
        return false;
    }
    const std::int64_t expected =
        announced > 0 ? static_cast<std::int64_t>(announced) : bounds_.unannouncedBytes;
    const std::int64_t allowed = lowSpeedSeconds_ + expected / floorBytesPerSecond_;
    if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(allowed)) {
        tooLong_ = true;
        return false;
    }
    return true;
}

bool CurlRequest::store(const char* data, size_t length) {
    if (fileWanted_) {
        if (!file_)
            file_ = std::make_shared<FileInProgress>(saveTo_);
        if (!file_->append(std::string_view(data, length))) {
            unwritable_ = true;
            return false;
        }
    } else {
        if (body_.empty()) {
            curl_off_t announced = -1;
            if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                    CURLE_OK &&
                announced > 0 && announced <= kLargestReservedBody)
                body_.reserve(static_cast<size_t>(announced));
        }
        body_.append(data, length);
    }
    received_ += static_cast<std::int64_t>(length);
    return true;
}

size_t CurlRequest::appendBody(char* data, size_t size, size_t count, void* target) {
    // Called by curl while it runs the transfer, so nothing may escape it; answering with a
    // short count makes curl abort the transfer and keeps what was stored so far.
    try {
        auto* request = static_cast<CurlRequest*>(target);
        // A body that never ends, slowly or fast, is cut by the bounds here: data keeps coming.
        // A body that stops coming is ended by the low-speed limit.
        if (!request->withinBounds(size * count) || !request->store(data, size * count))
            return 0;
        return size * count;
    } catch (...) {
        return 0;
    }
}

namespace {

// The value of a header line when it is the named header (name in lower case with its colon).
std::optional<std::string> headerValue(std::string_view line, std::string_view name) {
    if (line.size() < name.size())
        return std::nullopt;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return std::nullopt;
    }
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t'))
        value.remove_suffix(1);
    return std::string(value);
}

}  // namespace

size_t CurlRequest::readHeader(char* data, size_t size, size_t count, void* target) {
    try {
        auto* request = static_cast<CurlRequest*>(target);
        const std::string_view line(data, size * count);
        // A new status line begins another response (after a redirect): its own headers count.
        if (line.starts_with("HTTP/")) {
            request->retryAfter_.clear();
            request->version_ = {};
        }
        if (auto value = headerValue(line, "retry-after:"))
            request->retryAfter_ = std::move(*value);
        else if (auto etag = headerValue(line, "etag:"))
            request->version_.etag = std::move(*etag);
        else if (auto date = headerValue(line, "last-modified:"))
            request->version_.lastModified = std::move(*date);
    } catch (...) {
        // Only the pause before another try, or the body's version, is lost.
    }
    return size * count;
}

long retryAfterMs(std::string_view value, std::time_t now) {
    if (value.empty())
        return -1;
    constexpr long kLongest = 86400;  // a day: anything longer is capped by the caller anyway
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long seconds = 0;
        for (char c : value) {
            seconds = seconds * 10 + (c - '0');
            if (seconds > kLongest)
                return kLongest * 1000;
        }
        return seconds * 1000;
    }
    const std::string text(value);
    const std::time_t date = curl_getdate(text.c_str(), nullptr);
    if (date == -1)
        return -1;
    return std::clamp<long>(static_cast<long>(date - now), 0, kLongest) * 1000;
}

namespace {

// A validator as a header value: the server's own text, without line breaks that would end the
// header early.
bool fitsHeader(const std::string& value) {
    return !value.empty() && value.find_first_of("\r\n") == std::string::npos;
}

// The request headers every program sends, and the validators of a body we hold; curl adds Host
// itself.
curl_slist* requestHeaders(const BodyVersion& known) {
    std::vector<std::string> headers{"Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"};
    if (fitsHeader(known.etag))
        headers.push_back("If-None-Match: " + known.etag);
    if (fitsHeader(known.lastModified))
        headers.push_back("If-Modified-Since: " + known.lastModified);
    curl_slist* list = nullptr;
    for (const std::string& header : headers) {
        curl_slist* grown = curl_slist_append(list, header.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = grown;
    }
    return list;
}

}  // namespace

bool transientFailure(CURLcode result, int status) {
    switch (result) {
        case CURLE_OK:
            return status == 429 || status == 500 || status == 502 || status == 503 ||
                   status == 504;
        case CURLE_COULDNT_CONNECT:     // refused
        case CURLE_OPERATION_TIMEDOUT:  // connect timeout or a stalled transfer
        case CURLE_RECV_ERROR:          // reset while reading
        case CURLE_SEND_ERROR:          // reset while sending
        case CURLE_GOT_NOTHING:         // closed before any answer
            return true;
        default:
            // A cut body (its length announced and not reached), a name that does not resolve,
            // a failed certificate check: another try would end the same way.
            return false;
    }
}

// curl_global_init is not safe to race with itself or with the first easy handles; a
// function-local static runs it exactly once, whichever thread asks first.
bool curlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool worthAnotherTry(const HttpResponse& response, const HttpLimits& limits) {
    return response.transient && response.tries < limits.tries &&
           (!response.timedOut || response.tries < 2);
}

CurlRequest::CurlRequest(const ByteText& url, const HttpLimits& limits, BodyKind kind,
                         const RequestExtras& extras)
    : saveTo_(extras.saveTo),
      fileWanted_(!extras.saveTo.empty()),
      bounds_(limits.bounds(kind)),
      floorBytesPerSecond_(std::max(limits.lowSpeedBytes, 1L)),
      lowSpeedSeconds_(std::max(limits.lowSpeedSeconds, 1L)),
      started_(std::chrono::steady_clock::now()) {
    if (url.empty() || !curlReady()) {
        return;
    }
    headers_ = requestHeaders(extras.knownVersion);
    CURL* h = headers_ ? curl_easy_init() : nullptr;
    if (!h) {
        return;
    }
    // A ByteText never holds a zero byte, so its bytes are a complete C string; they go to curl
    // unchanged.
    curl_easy_setopt(h, CURLOPT_URL, url.str().c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // HTTP/1.1 with keep-alive over http; HTTP/2 over https where the server offers it, so that
    // the transfers of one host share its connection. A server of HTTP/1.0 is answered in kind.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Over https a request waits for a connection that may carry it beside others (HTTP/2)
    // rather than opening one; over http no connection can, and waiting would only queue it.
    if (url.bytes().starts_with("https://"))
        curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
    static const std::string userAgent = std::string("Lumora/") + kOwnVersion;
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
    // Only the web: an address taken from a page or the update server must not read local files
    // or talk other protocols, neither directly nor through a redirect.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // https is checked against the system's certificates; a failed check fails the request.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    // Windows (Schannel) also asks whether the certificate was revoked: a revocation server that
    // cannot be reached (offline, a proxy) fails no request, as in the browsers.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    if (!limits.certificateFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, limits.certificateFile.c_str());
    // An empty proxy overrides http_proxy and friends: requests go to the URL's host only.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // Timeouts by alarm signals are not safe in worker threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    // The overall time bound depends on the announced length, so appendBody keeps it.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds_);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // A body announced beyond the cap is refused before any of it is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bounds_.maxBytes));
    // Error statuses still carry the body the caller judges by its size.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlRequest::appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CurlRequest::readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    easy_ = h;
}

CurlRequest::~CurlRequest() {
    if (easy_) {
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(headers_);
}

HttpResponse CurlRequest::finish(CURLcode result) {
    HttpResponse response;
    response.tooLarge = tooLarge_ || result == CURLE_FILESIZE_EXCEEDED;
    if (response.tooLarge) {
        // A failed request: nothing of the body is kept, and its memory goes now.
        ByteData().swap(body_);
    }
    // Whatever arrived before a failure is the answer in memory; the caller learns whether it is
    // whole. A body bound for a file is kept only whole: a broken one leaves nothing.
    response.body = std::move(body_);
    response.complete = result == CURLE_OK;
    if (fileWanted_ && response.complete && !unwritable_) {
        // An empty body still gets its (empty) file, so that the answer names one.
        if (!file_)
            file_ = std::make_shared<FileInProgress>(saveTo_);
        if (file_->isOpen())
            response.savedBody = std::move(file_);
    }
    file_.reset();
    // The connect timeout and the low-speed limit end a transfer this way, the bound in appendBody.
    response.timedOut = result == CURLE_OPERATION_TIMEDOUT || tooLong_;
    response.unsaved = unwritable_ || (fileWanted_ && response.complete && !response.savedBody);
    long status = 0;
    if (easy_) {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    }
    response.status = static_cast<int>(status);
    response.transient = transientFailure(result, response.status);
    response.retryAfterMs = retryAfterMs(retryAfter_, std::time(nullptr));
    response.version = std::move(version_);
    response.received = received_;
    response.tries = 1;
    return response;
}

}  // namespace lumora
