#pragma once

// One GET as curl runs it, shared by the single fetch and the transfers in flight so that both
// send the same request under the same limits. Internal to platform/: it exposes curl.

#include <curl/curl.h>

#include <memory>

#include "core/byte_text.h"
#include "platform/http.h"

namespace lumora {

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

    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    ByteData body_;
};

}  // namespace lumora
