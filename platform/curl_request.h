#pragma once

// One GET as curl runs it, shared by the single fetch and the transfers in flight so that both
// send the same request under the same limits. Internal to platform/: it exposes curl.

#include <curl/curl.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "core/byte_text.h"
#include "platform/http.h"

namespace lumora {

// Whether a transfer that curl ended with result and status may succeed when tried again.
bool transientFailure(CURLcode result, int status);

// Runs curl_global_init exactly once; false when curl cannot be used at all.
bool curlReady();

// An easy handle set up with every option the programs rely on, and the body it collects. The
// body's address is handed to curl, so the object never moves.
class CurlRequest {
public:
    // No handle when the URL is empty or curl could not set the request up.
    CurlRequest(const ByteText& url, const HttpLimits& limits);
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    CURL* handle() const { return easy_; }

    // The answer once curl has ended the transfer with this result; takes the body.
    HttpResponse finish(CURLcode result);

private:
    static size_t appendBody(char* data, size_t size, size_t count, void* target);
    static size_t readHeader(char* data, size_t size, size_t count, void* target);

    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    ByteData body_;
    std::string retryAfter_;  // the last response's Retry-After value, as sent
};

// The pause a Retry-After value asks for: delay-seconds or an HTTP date; -1 for none or nonsense.
long retryAfterMs(std::string_view value, std::time_t now);

}  // namespace lumora
