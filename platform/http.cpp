/*
 * Keeps one process-wide set of default limits, derives retry pauses and the archive cap, and
 * sends plain fetches through httpFetchObserved with no observer, so every fetch shares its retry
 * loop.
 */
#include "platform/http.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"
#include "platform/http_progress.h"

namespace lumora {
namespace {

HttpLimits& limitsInForce() {
    static HttpLimits limits;
    return limits;
}

}  // namespace

long retryPauseMs(const HttpLimits& limits, int failedTries, long retryAfterMs) {
    long pause = std::max(limits.retryPauseMs, 0L);
    // Triples once for each failure after the first and stops growing at the ceiling: with 1000 ms
    // and 3 failed tries, 1000, 3000, 9000; a Retry-After of 20000 then raises it, and the clamp
    // caps it at longestRetryPauseMs.
    for (int i = 1; i < failedTries && pause < limits.longestRetryPauseMs; ++i)
        pause *= 3;
    pause = std::max(pause, retryAfterMs);
    return std::clamp(pause, 0L, std::max(limits.longestRetryPauseMs, 0L));
}

const HttpLimits& defaultHttpLimits() {
    return limitsInForce();
}

ScopedValue<HttpLimits> setDefaultHttpLimits(const HttpLimits& limits) {
    return ScopedValue<HttpLimits>(limitsInForce(), limits);
}

std::int64_t archiveCapFromMegabytes(long long megabytes) {
    // The largest megabyte count whose shift by 20 bits still fits in int64; a larger setting is
    // cut to it.
    constexpr long long kLargest = INT64_MAX >> 20;
    if (megabytes < 1)
        return HttpLimits().archive.maxBytes;
    return static_cast<std::int64_t>(std::min(megabytes, kLargest)) << 20;
}

HttpResponse httpFetch(const ByteText& url, const HttpLimits& limits, BodyKind kind,
                       const RequestExtras& extras) {
    return httpFetchObserved(url, {}, limits, kind, extras);
}

std::int64_t HttpResponse::bodySize() const {
    return savedBody ? savedBody->size() : static_cast<std::int64_t>(body.size());
}

ByteData httpGet(const ByteText& url, const HttpLimits& limits) {
    return httpFetch(url, limits).body;
}

}  // namespace lumora
