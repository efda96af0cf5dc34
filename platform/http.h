#pragma once

// HTTP GET for the programs: the body whatever the status, the bytes received so far when the
// transfer breaks off, empty data when nothing could be read. Never throws.

#include <cstdint>
#include <string>

#include "core/byte_text.h"
#include "platform/scoped_value.h"

namespace lumora {

// What a body may cost, by the kind of request. A body larger than maxBytes ends its transfer as
// a failed request and its memory is released. A transfer ends, as timed out, once it has run
// for baseSeconds plus the announced length at the low-speed floor: a transfer that keeps above
// the floor always arrives within that, while a body that never ends, however fast, is cut. A
// body of no announced length has baseSeconds alone.
struct BodyBounds {
    std::int64_t maxBytes;
    long baseSeconds;
};

// Listing and text pages, covers and the update documents; archives and program files.
enum class BodyKind { page, archive };

// A transfer that moves fewer than lowSpeedBytes a second, judged on a running average of a few
// seconds, for lowSpeedSeconds in a row has stalled and ends. The floor of 1 kB/s is far below
// any download that works (a 300 kB archive at the floor still arrives in five minutes) and far
// above a server that only trickles, which would otherwise hold a harvest for hours.
//
// A request that fails in a way another try may mend (a refused or reset connection, a timeout,
// HTTP 429, 500, 502, 503 or 504) is made again, up to `tries` requests in all, after a pause
// that grows from retryPauseMs (1 s, 3 s, 9 s, ...) and is at least what the server's
// Retry-After asks; no pause is longer than longestRetryPauseMs.
struct HttpLimits {
    long connectTimeoutMs = 15000;  // giving up on a host that does not accept
    long lowSpeedBytes = 1024;
    long lowSpeedSeconds = 60;
    // The site's pages are below 100 kB and its covers a few: 8 MB is far above any of them.
    // Five minutes carry 300 kB of a page of no announced length at the floor.
    BodyBounds page{std::int64_t{8} << 20, 300};
    // Archives: 1 GB (a user may set another cap, archiveCapFromMegabytes). Half an hour carries
    // 1.8 MB of an archive of no announced length at the floor, 18 MB at 10 kB/s.
    BodyBounds archive{std::int64_t{1} << 30, 1800};
    int tries = 3;
    long retryPauseMs = 1000;
    long longestRetryPauseMs = 60000;
    long pauseMs = 0;  // before every request, the site's own wish for politeness
    // Certificates to trust instead of the system's (tests serve TLS with a certificate of
    // their own); empty: the system's.
    std::string certificateFile;

    const BodyBounds& bounds(BodyKind kind) const {
        return kind == BodyKind::archive ? archive : page;
    }
};

// The archive cap for a setting in megabytes; the default cap for a setting below 1.
std::int64_t archiveCapFromMegabytes(long long megabytes);

// The pause before the next try once failedTries requests have failed transiently; retryAfterMs
// is the server's wish (-1 when it said none).
long retryPauseMs(const HttpLimits& limits, int failedTries, long retryAfterMs);

struct HttpResponse {
    ByteData body;
    int status = 0;          // 0 when no response came
    bool complete = false;   // the transfer ended normally rather than breaking off
    bool timedOut = false;   // it ended at the connect timeout, the low-speed limit or the bound
    bool tooLarge = false;   // the body went beyond the kind's cap: nothing of it is kept
    bool transient = false;  // it failed in a way that another try may mend
    long retryAfterMs = -1;  // the pause the server asked for before another try; -1: none
    int tries = 0;           // requests made for this answer

    // A whole, non-empty body with a success status: fit to replace an earlier download.
    bool succeeded() const { return complete && !body.empty() && status >= 200 && status < 300; }

    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

// The limits of requests that name none; tests of whole programs shorten them until the guard
// goes, which puts the limits it replaced back. Set them only while no request is running.
const HttpLimits& defaultHttpLimits();
[[nodiscard]] ScopedValue<HttpLimits> setDefaultHttpLimits(const HttpLimits& limits);

// The body with what the caller needs to judge it; a page unless another kind is named.
HttpResponse httpFetch(const ByteText& url, const HttpLimits& limits = defaultHttpLimits(),
                       BodyKind kind = BodyKind::page);
ByteData httpGet(const ByteText& url, const HttpLimits& limits = defaultHttpLimits());

}  // namespace lumora
