#pragma once

// The update path's fetches and writes: the newest version the update server offers, and a
// program downloaded and put in place of the old one only when it is whole. Nothing here throws;
// the windows learn the outcome from a typed result.

#include <functional>

#include "core/byte_text.h"
#include "core/site_profile.h"
#include "platform/http.h"

namespace lumora {

// How a request is made: the windows pass their blocking fetch, other callers httpFetch.
using Fetch = std::function<HttpResponse(const ByteText& url)>;

// The newest version's text on the profile's update server; empty when it cannot be fetched (an
// error status counts as nothing fetched), which reads as version 0: no update.
ByteText checkForUpdate(const Fetch& fetch, const SiteProfile& profile);

enum class InstallResult {
    installed,       // the target is the downloaded program, whole and executable
    downloadFailed,  // no URL, or no complete non-empty body with a success status
    notAProgram,     // the body is no program this platform starts (an error page, a stub)
    cannotWrite,     // the target could not be replaced (permissions, a directory, a bad name)
};

// Downloads the program at url and puts it at target: written beside the target, given its
// execute bits, then renamed over it, so the target is at every moment either the old program or
// the whole new one. The old program is kept as target + ".old" until the new one is in place.
// Whatever fails, the old program stays byte for byte.
InstallResult installProgram(const Fetch& fetch, const ByteText& url, const ByteText& target);

// installProgram with the URL that the location document at documentUrl names (its text trimmed
// of blanks and line breaks); a document that cannot be fetched names nothing.
InstallResult installNamedProgram(const Fetch& fetch, const ByteText& documentUrl,
                                  const ByteText& target);

}  // namespace lumora
