#pragma once

// The update server's protocol: three plain-text documents, the version this build carries, and
// how their texts are read. Pure text: fetching and installing live in the platform layer.

#include <optional>
#include <string>
#include <string_view>

#include "core/byte_text.h"
#include "core/site_profile.h"

namespace lumora {

// The version this build carries: its file version 1.1.9.0 without points. Each release raises
// it; it is compared as a number with the server's.
inline constexpr const char* kOwnVersion = "1190";

// The documents' URLs on the profile's update server.
ByteText versionDocumentUrl(const SiteProfile& profile);  // the newest version number
ByteText updaterDocumentUrl(const SiteProfile& profile);  // where the newest updater lies
ByteText batchDocumentUrl(const SiteProfile& profile);    // where the newest batch edition lies

// A version text as a number: its leading decimal number, 0 for an empty or non-numeric text.
double versionNumber(const ByteText& versionText);

// Whether the server's version is newer than ours. Equal versions, within the tolerance of every
// comparison with a double, offer nothing; so does a version that reads 0.
bool updateOffered(const ByteText& ownVersion, const ByteText& newestVersion);

// A document's text: the bytes up to the first zero byte, without the blanks and line breaks
// around them, which a hand-edited document easily ends with. The version, or the URL of a
// program.
ByteText documentText(std::string_view document);

// Test-only: the value of this environment variable lets the end-to-end test drive the update
// path of the real programs without a person ("update", or "update@127.0.0.1:PORT" to use the
// update server on that loopback port). The programs ignore it otherwise.
inline constexpr const char* kAutomationVariable = "LUMORA_TEST_AUTOMATE";

struct UpdateAutomation {
    std::string siteAddress;  // "127.0.0.1:PORT", or empty for the hosts the build names
};

// Nothing unless the value asks for the update automation; a site address that is not a port on
// 127.0.0.1 is refused, so the seam can never point the programs at another machine.
std::optional<UpdateAutomation> parseUpdateAutomation(const char* value);

}  // namespace lumora
