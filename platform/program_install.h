#pragma once

// The update path's fetches and writes: the newest version the update server offers, and a
// program downloaded and put in place of the old one only when it is whole. Nothing here throws;
// the windows learn the outcome from a typed result.

#include <functional>
#include <optional>

#include "core/byte_text.h"
#include "core/site_profile.h"
#include "platform/http.h"
#include "platform/signature_check.h"

namespace lumora {

// How a request is made: the windows pass their blocking fetch, other callers httpFetch.
using Fetch = std::function<HttpResponse(const ByteText& url)>;

// The newest version's text on the profile's update server; empty when it cannot be fetched (an
// error status counts as nothing fetched), which reads as version 0: no update.
ByteText checkForUpdate(const Fetch& fetch, const SiteProfile& profile);

enum class InstallResult {
    installed,             // the target is the downloaded program, whole and executable
    downloadFailed,        // no URL, or no complete non-empty body with a success status
    notAProgram,           // the body is no program this platform starts (an error page, a stub)
    noTrustedKey,          // this build trusts no key, so it installs nothing
    signatureMissing,      // no signature beside the program (nothing, or an error status)
    badSignatureDocument,  // the signature is no minisign signature this program reads
    signedByOtherKey,      // signed, but not with the trusted key
    signatureMismatch,     // the signature is not of these bytes, or its comment was altered
    cannotWrite,           // the target cannot be replaced (permissions, a directory, a bad name)
};

// Whether the result is one of the refusals of the signature.
bool signatureRefused(InstallResult result);

// The URL of the signature of the program at programUrl: the same with ".minisig" appended.
ByteText signatureUrl(const ByteText& programUrl);

// Downloads the program at url and its signature beside it, and puts the program at target only
// when the trusted key signed exactly these bytes: written beside the target, given its execute
// bits, then renamed over it, so the target is at every moment either the old program or the
// whole new one. The old program is kept as target + ".old" until the new one is in place; on
// Windows, where a running program cannot be overwritten, it is renamed to that name and stays
// there while it runs (removeSetAsidePrograms takes it away later).
// Whatever fails, the old program stays byte for byte and nothing else is left behind.
InstallResult installProgram(const Fetch& fetch, const ByteText& url, const ByteText& target,
                             const std::optional<PublicKey>& trusted);

// installProgram with the URL that the location document at documentUrl names (its text trimmed
// of blanks and line breaks); a document that cannot be fetched names nothing.
InstallResult installNamedProgram(const Fetch& fetch, const ByteText& documentUrl,
                                  const ByteText& target, const std::optional<PublicKey>& trusted);

// Removes the old programs an update set aside beside our programs because they were running when
// it replaced them (Windows only; Linux replaces a running program's file directly). Every
// program of ours calls it at start.
void removeSetAsidePrograms(const ByteText& programDirectory);

}  // namespace lumora
