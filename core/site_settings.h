#pragma once

// The site a user points Lumora at, as a small INI text names it: the hosts of the site and the
// update server, and how politely the programs use the network. Parsing only; finding and
// reading the file is the platform's.
//
//   [site]
//   hosts = books.example.com          ; all five hosts at once
//   cover = https://img.example.com    ; catalogue, cover, text, download, update: one each
//   [network]
//   transfers = 4                      ; 1 to 64
//   tries = 3                          ; 1 to 10
//   pause_ms = 0                       ; before every request
//   archive_limit_mb = 1024            ; 1 to 1048576
//   low_speed_bytes = 1024             ; a transfer slower than this many bytes a second ...
//   low_speed_seconds = 30             ; ... for this many seconds in a row has stalled
//
// A value is host, host:port, http://host[:port] or https://host[:port]. Lines starting with
// ';' or '#' are comments.

#include <optional>
#include <string>
#include <string_view>

#include "core/site_profile.h"

namespace lumora {

struct NetworkSettings {
    int transfers = 4;          // transfers in flight at most, and connections to one host
    int tries = 3;              // requests of one URL at most when failures are transient
    int pauseMs = 0;            // milliseconds before every request
    int archiveLimitMb = 1024;  // the largest body a request accepts, in megabytes
    int lowSpeedBytes = 1024;   // the stall floor in bytes a second ...
    int lowSpeedSeconds = 30;   // ... and how long a transfer may stay below it
};

// What is wrong in a settings text: the line (counted from 1; 0 when it is the text as a whole)
// and a short description in Chinese (UTF-8).
struct SettingsError {
    int line = 0;
    std::string what;
};

struct SiteSettings {
    SiteHosts hosts;
    NetworkSettings network;
    // Set when the text was refused; the hosts and the network settings are then the defaults.
    std::optional<SettingsError> error;
};

// The settings a text gives over the defaults. Any fault makes the whole text count for
// nothing: the defaults come back with the first fault, so that a half-understood file never
// sends the programs to a half-right site.
SiteSettings parseSiteSettings(std::string_view text, const SiteHosts& defaults,
                               const NetworkSettings& networkDefaults = {});

// Whether text is a host value a settings file may give.
bool validHostValue(std::string_view text);

// The one line the programs show for a refused settings file (UTF-8), naming the file.
std::string settingsErrorMessage(const std::string& file, const SettingsError& error);

}  // namespace lumora
