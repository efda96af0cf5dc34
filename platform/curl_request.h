#pragma once

// One GET as curl runs it, shared by the single fetch and the transfers in flight so that both
// send the same request under the same limits. Internal to platform/: it exposes curl.

#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "core/byte_text.h"
#include "platform/files.h"
#include "platform/http.h"

namespace lumora {

// Whether a transfer that curl ended with result and status may succeed when tried again.
bool transientFailure(CURLcode result, int status);
// Whether the answer's request is made once more: a transient failure with tries left, and for
// a transfer that timed out only a second request at most.
bool worthAnotherTry(const HttpResponse& response, const HttpLimits& limits);

// Runs curl_global_init exactly once; false when curl cannot be used at all.
bool curlReady();

// An easy handle set up with every option the programs rely on, and the body it collects. The
// body's address is handed to curl, so the object never moves.
class CurlRequest {
public:
    // No handle when the URL is empty or curl could not set the request up. The kind chooses
    // the body's cap and the transfer's time bound.
    CurlRequest(const ByteText& url, const HttpLimits& limits, BodyKind kind = BodyKind::page,
                const RequestExtras& extras = {});
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    CURL* handle() const { return easy_; }

    // The answer once curl has ended the transfer with this result; takes the body.
    HttpResponse finish(CURLcode result);

private:
    static size_t appendBody(char* data, size_t size, size_t count, void* target);
    // Whether the body may grow by more bytes, and the transfer go on; records why not.
    bool withinBounds(size_t more);
    static size_t readHeader(char* data, size_t size, size_t count, void* target);

    // Where the body goes: its file when one was asked for, memory otherwise.
    bool store(const char* data, size_t length);

    ByteText saveTo_;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    ByteData body_;
    std::shared_ptr<FileInProgress> file_;
    bool fileWanted_ = false;
    std::int64_t received_ = 0;
    BodyBounds bounds_{0, 0};
    long floorBytesPerSecond_ = 1;
    long lowSpeedSeconds_ = 0;
    std::chrono::steady_clock::time_point started_;
    bool tooLarge_ = false;
    bool tooLong_ = false;
    bool unwritable_ = false;
    // The last response's headers that matter, as sent (a redirect's response starts afresh).
    std::string retryAfter_;
    BodyVersion version_;
};

// The pause a Retry-After value asks for: delay-seconds or an HTTP date; -1 for none or nonsense.
long retryAfterMs(std::string_view value, std::time_t now);

}  // namespace lumora
