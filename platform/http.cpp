#include "platform/http.h"

#include "platform/curl_request.h"

namespace lumora {
namespace {

HttpLimits& limitsInForce() {
    static HttpLimits limits;
    return limits;
}

}  // namespace

const HttpLimits& defaultHttpLimits() {
    return limitsInForce();
}

ScopedValue<HttpLimits> setDefaultHttpLimits(const HttpLimits& limits) {
    return ScopedValue<HttpLimits>(limitsInForce(), limits);
}

HttpResponse httpFetch(const ByteText& url, const HttpLimits& limits) {
    try {
        CurlRequest request(url, limits);
        if (!request.handle()) {
            return {};
        }
        return request.finish(curl_easy_perform(request.handle()));
    } catch (...) {
        // Only allocation can fail here, before anything was received.
        return {};
    }
}

ByteData httpGet(const ByteText& url, const HttpLimits& limits) {
    return httpFetch(url, limits).body;
}

}  // namespace lumora
