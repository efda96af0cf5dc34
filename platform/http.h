#pragma once

// HTTP GET for the programs: the body whatever the status, the bytes received so far when the
// transfer breaks off, empty data when nothing could be read. Never throws.

#include "core/byte_text.h"
#include "platform/scoped_value.h"

namespace lumora {

// A transfer that moves fewer than lowSpeedBytes a second, judged on a running average of a few
// seconds, for lowSpeedSeconds in a row has stalled and ends. The floor of 1 kB/s is far below
// any download that works (a 300 kB archive at the floor still arrives in five minutes) and far
// above a server that only trickles, which would otherwise hold a harvest for hours.
struct HttpLimits {
    long connectTimeoutMs = 15000;  // giving up on a host that does not accept
    long lowSpeedBytes = 1024;
    long lowSpeedSeconds = 60;
};

struct HttpResponse {
    ByteData body;
    int status = 0;         // 0 when no response came
    bool complete = false;  // the transfer ended normally rather than breaking off
    bool timedOut = false;  // it ended at the connect timeout or the low-speed limit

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
