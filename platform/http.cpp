#include "platform/http.h"

#include "platform/http_progress.h"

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
    return httpFetchObserved(url, {}, limits);
}

ByteData httpGet(const ByteText& url, const HttpLimits& limits) {
    return httpFetch(url, limits).body;
}

}  // namespace lumora
