#pragma once

// Fault switches: rules that make chosen requests of the demo site fail in one particular way,
// for tests and benchmarks of the harvest.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::demo {

// The kinds of URL the site answers that a fault can hit.
enum class Resource { listing, cover, archive, textPage };

enum class FaultKind {
    truncate,       // Content-Length of the whole body, part of it sent, then the connection closes
    slow,           // the whole body, in pieces with a pause before each
    errorStatus,    // an HTML error page with the rule's status instead of the content
    shortPage,      // listing only: the page without novels, below 3000 bytes
    missingMarker,  // listing only: every novel block lacks one byte of the rule's marker
    endless,        // no length announced, the body and then filler for ever, as fast as it goes
    endlessSlow,    // the same in pieces with a pause before each: about 1.5 kB/s by default
    // Archive only, both of the archive's size, whole in transfer (status 200, a matching
    // Content-Length) and not a whole archive: the archive of a longer text cut at the size ...
    cutArchive,
    htmlArchive,  // ... and an HTML page
    busy,         // a path's first request: 503 with Retry-After; the body from then on
    reset,        // a path's first request: the connection is reset; the body from then on
};

// Whether the rule hits only the first request of each path.
bool firstRequestOnly(FaultKind kind);

struct FaultRule {
    Resource resource = Resource::archive;
    FaultKind kind = FaultKind::truncate;
    // Which requests: novels whose ordinal is a multiple of `every` (covers, archives, text
    // pages); listing pages whose number is a multiple of `every`, or only page `page` when it is
    // above 0.
    int every = 1;
    int page = 0;

    int status = 404;               // errorStatus
    double keepFraction = 0.5;      // truncate: share of the body sent before the close
    int chunkBytes = 4096;          // slow, endless-slow: size of a piece ...
    int delayMs = 20;               // ... and the pause before it
    std::string marker = "标题尾";  // missingMarker: the marker's name, as the profile names it
    int retryAfterSeconds = 1;      // busy: the Retry-After it asks for
};

// Whether the rule hits a request for the resource; selector is the novel's ordinal, or the
// page number of a listing page.
bool faultApplies(const FaultRule& rule, Resource resource, int selector);

// The first rule that hits the request, if any.
const FaultRule* findFault(const std::vector<FaultRule>& rules, Resource resource, int selector);

// A rule from its command-line form RESOURCE:KIND[,key=value...], e.g. "archive:truncate,every=3",
// "cover:error,status=500", "listing:short,page=2", "listing:missing-marker,marker=序号尾",
// "archive:slow,delay=50,chunk=1024", "archive:endless", "listing:endless-slow,page=1" (150 bytes
// every 100 ms unless chunk and delay say otherwise), "archive:cut,every=5",
// "archive:html,every=7", "cover:busy,every=3,after=1", "archive:reset,every=3". Keys: every, page,
// status, keep, chunk, delay, marker, after. Nothing for a malformed text.
std::optional<FaultRule> parseFaultRule(std::string_view text);

}  // namespace lumora::demo
