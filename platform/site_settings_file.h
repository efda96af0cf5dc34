#pragma once

// Where the programs find the site they talk to: the first site.ini of the program's own
// folder (portable use), the user's configuration folder and /etc/lumora (on Windows: the
// program's folder, then %APPDATA%\lumora); the build's hosts when there is none. The file is
// only read, never written. Paths are native (UTF-8, with the platform's separator).

#include <optional>
#include <string>
#include <vector>

#include "core/site_settings.h"
#include "platform/http.h"
#include "platform/scoped_value.h"

namespace lumora {

inline constexpr const char* kSiteSettingsName = "site.ini";

// The places looked at, in order: programDirectory/site.ini, $XDG_CONFIG_HOME/lumora/site.ini
// (XDG_CONFIG_HOME when it is absolute, else home/.config; on Windows configHome is %APPDATA%,
// else home\AppData\Roaming), systemDirectory/site.ini (none when it is empty).
std::vector<std::string> siteSettingsCandidates(const std::string& programDirectory,
                                                const std::string& configHome,
                                                const std::string& home,
                                                const std::string& systemDirectory = "/etc/lumora");

struct LoadedSiteSettings {
    SiteSettings settings;
    std::string file;  // the file the settings came from; empty when none was there
    // The one line to show when the file was refused or could not be read (UTF-8).
    std::optional<std::string> problem;
};

// The settings of the first candidate that exists; the defaults when none does, and also when
// the one found cannot be read or is refused (problem then says why).
LoadedSiteSettings loadSiteSettingsFrom(const std::vector<std::string>& candidates,
                                        const SiteHosts& defaults = defaultSiteHosts());
// The same for the running program: its own folder, XDG_CONFIG_HOME and HOME as set.
LoadedSiteSettings loadSiteSettings(const SiteHosts& defaults = defaultSiteHosts());

// The request limits with the settings' politeness (tries, the pause before every request) and
// the largest archive they accept.
HttpLimits limitsWith(HttpLimits limits, const NetworkSettings& network);

}  // namespace lumora
