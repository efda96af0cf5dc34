#pragma once

// HTTP GET for the programs: the body whatever the status, the bytes received so far when the
// transfer breaks off, empty data when nothing could be read. Never throws.

#include <string>

#include "core/byte_text.h"
#include "platform/scoped_value.h"

namespace lumora {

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
    int tries = 3;
    long retryPauseMs = 1000;
    long longestRetryPauseMs = 60000;
    long pauseMs = 0;  // before every request, the site's own wish for politeness
    // Certificates to trust instead of the system's (tests serve TLS with a certificate of
    // their own); empty: the system's.
    std::string certificateFile;
};

// The pause before the next try once failedTries requests have failed transiently; retryAfterMs
// is the server's wish (-1 when it said none).
long retryPauseMs(const HttpLimits& limits, int failedTries, long retryAfterMs);

struct HttpResponse {
    ByteData body;
    int status = 0;          // 0 when no response came
    bool complete = false;   // the transfer ended normally rather than breaking off
    bool timedOut = false;   // it ended at the connect timeout or the low-speed limit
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

// The body with what the caller needs to judge it.
HttpResponse httpFetch(const ByteText& url, const HttpLimits& limits = defaultHttpLimits());
ByteData httpGet(const ByteText& url, const HttpLimits& limits = defaultHttpLimits());

}  // namespace lumora
