#pragma once

// HTTP GET for the programs: the body whatever the status, the bytes received so far when the
// transfer breaks off, empty data when nothing could be read. Never throws.

#include <cstdint>
#include <memory>
#include <string>

#include "core/byte_text.h"
#include "platform/scoped_value.h"

namespace lumora {

// What a body may cost, by the kind of request. A body larger than maxBytes ends its transfer as
// a failed request and nothing of it is kept. A transfer ends, as timed out, once it has run for
// the low-speed time plus its expected length at the low-speed floor, where the expected length
// is the announced one, or unannouncedBytes for a body of no announced length: a transfer that
// keeps above the floor arrives within that, while a body that never ends, however fast, is cut
// (by the cap when fast, by this bound when slow).
struct BodyBounds {
    std::int64_t maxBytes;
    std::int64_t unannouncedBytes;
};

// Listing and text pages, covers and the update documents; archives and program files.
enum class BodyKind { page, archive };

// A transfer that moves fewer than lowSpeedBytes a second, judged on a running average of a few
// seconds, for lowSpeedSeconds in a row has stalled and ends. The floor of 1 kB/s is far below
// any download that works and far above a server that only trickles, which would otherwise hold
// a harvest for hours.
//
// A request that fails in a way another try may mend (a refused or reset connection, HTTP 429,
// 500, 502, 503 or 504) is made again, up to `tries` requests in all, after a pause that grows
// from retryPauseMs (1 s, 3 s, 9 s, ...) and is at least what the server's Retry-After asks; no
// pause is longer than longestRetryPauseMs. A transfer that timed out (it stalled, or ran past
// its time bound) gets one more request at most: a server that stalled once mostly stalls again.
struct HttpLimits {
    long connectTimeoutMs = 15000;  // giving up on a host that does not accept
    long lowSpeedBytes = 1024;
    long lowSpeedSeconds = 30;
    // The site's pages are below 100 kB and its covers a few: 8 MB is far above any of them.
    // 256 kB of a page of no announced length at the floor take about five minutes.
    BodyBounds page{std::int64_t{8} << 20, std::int64_t{256} << 10};
    // Archives: 1 GB (a user may set another cap, archiveCapFromMegabytes). A novel's archive of
    // no announced length may take as long as 512 kB at the floor, about nine minutes.
    BodyBounds archive{std::int64_t{1} << 30, std::int64_t{512} << 10};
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

// What a server said of the version of a body it sent (its ETag and Last-Modified headers, as
// sent), so that the next request can ask for the body only when it has changed.
struct BodyVersion {
    std::string etag;
    std::string lastModified;

    bool empty() const { return etag.empty() && lastModified.empty(); }
    friend bool operator==(const BodyVersion&, const BodyVersion&) = default;
};

class FileInProgress;

// What a request asks beyond the plain GET.
struct RequestExtras {
    // When set, the body goes into a temporary file beside this path as it arrives instead of
    // into memory (HttpResponse::savedBody); a body that ends in failure leaves no file.
    ByteText saveTo;
    // When not empty, the request carries If-None-Match / If-Modified-Since, and a server whose
    // body has not changed answers 304 with no body.
    BodyVersion knownVersion;
};

struct HttpResponse {
    ByteData body;
    // The body's file when the request asked for one and the transfer ended normally; its
    // temporary file is removed unless the caller keeps it (FileInProgress::keep).
    std::shared_ptr<FileInProgress> savedBody;
    int status = 0;             // 0 when no response came
    bool complete = false;      // the transfer ended normally rather than breaking off
    bool timedOut = false;      // it ended at the connect timeout, the low-speed limit or the bound
    bool tooLarge = false;      // the body went beyond the kind's cap: nothing of it is kept
    bool transient = false;     // it failed in a way that another try may mend
    bool unsaved = false;       // the body's file could not be written: the transfer was given up
    long retryAfterMs = -1;     // the pause the server asked for before another try; -1: none
    int tries = 0;              // requests made for this answer
    BodyVersion version;        // what the server said of the body's version; empty when nothing
    std::int64_t received = 0;  // body bytes that came over the network for this answer

    // Bytes of the body, in memory or in its file.
    std::int64_t bodySize() const;
    // A whole, non-empty body with a success status: fit to replace an earlier download.
    bool succeeded() const { return complete && bodySize() > 0 && status >= 200 && status < 300; }
    // The server said that the body asked for with a known version has not changed.
    bool notModified() const { return complete && status == 304; }

    friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

// The limits of requests that name none; tests of whole programs shorten them until the guard
// goes, which puts the limits it replaced back. Set them only while no request is running.
const HttpLimits& defaultHttpLimits();
[[nodiscard]] ScopedValue<HttpLimits> setDefaultHttpLimits(const HttpLimits& limits);

// The body with what the caller needs to judge it; a page unless another kind is named.
HttpResponse httpFetch(const ByteText& url, const HttpLimits& limits = defaultHttpLimits(),
                       BodyKind kind = BodyKind::page, const RequestExtras& extras = {});
ByteData httpGet(const ByteText& url, const HttpLimits& limits = defaultHttpLimits());

}  // namespace lumora
