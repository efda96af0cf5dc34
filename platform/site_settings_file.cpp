#include "platform/site_settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/native_file.h"
#include "platform/run_location.h"

namespace lumora {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The largest settings file read; anything beyond is no settings file of ours.
constexpr std::int64_t kLargestSettingsFile = 1 << 20;

// Control bytes as \xNN, so that a zero byte or a line end inside a value neither cuts the
// one-line message nor breaks it in two.
std::string escapedControls(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string problemText(const std::string& file, const SettingsError& error) {
    return settingsErrorMessage(escapedControls(file), {error.line, escapedControls(error.what)});
}

}  // namespace

std::vector<std::string> siteSettingsCandidates(const std::string& programDirectory,
                                                const std::string& configHome,
                                                const std::string& home,
                                                const std::string& systemDirectory) {
    std::vector<std::string> candidates;
    if (!programDirectory.empty())
        candidates.push_back(programDirectory + "/" + kSiteSettingsName);
    if (configHome.starts_with('/'))
        candidates.push_back(configHome + "/lumora/" + kSiteSettingsName);
    else if (home.starts_with('/'))
        candidates.push_back(home + "/.config/lumora/" + kSiteSettingsName);
    if (!systemDirectory.empty())
        candidates.push_back(systemDirectory + "/" + kSiteSettingsName);
    return candidates;
}

LoadedSiteSettings loadSiteSettingsFrom(const std::vector<std::string>& candidates,
                                        const SiteHosts& defaults) {
    for (const std::string& candidate : candidates) {
        struct stat status {};
        if (::stat(candidate.c_str(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue;  // not there: the next place is asked
        }
        LoadedSiteSettings loaded{SiteSettings{defaults, {}, std::nullopt}, candidate,
                                  std::nullopt};
        const auto refuse = [&](const SettingsError& error) {
            loaded.settings = SiteSettings{defaults, {}, error};
            loaded.problem = problemText(candidate, error);
            return loaded;
        };
        // Only a regular file is read, opened without blocking: a FIFO or a device of that name
        // would otherwise hold the program at its start for good.
        if (S_ISDIR(status.st_mode))
            return refuse({0, "无法读取"});
        if (S_ISREG(status.st_mode) && status.st_size > kLargestSettingsFile)
            return refuse({0, "文件太大"});
        const auto read = native::readRegularFile(candidate);
        if (!read)
            return refuse({0, "无法读取"});
        const std::string& text = *read;
        if (static_cast<std::int64_t>(text.size()) > kLargestSettingsFile)
            return refuse({0, "文件太大"});
        loaded.settings = parseSiteSettings(text, defaults);
        if (loaded.settings.error)
            loaded.problem = problemText(candidate, *loaded.settings.error);
        return loaded;
    }
    return {SiteSettings{defaults, {}, std::nullopt}, "", std::nullopt};
}

LoadedSiteSettings loadSiteSettings(const SiteHosts& defaults) {
    const auto programDirectory = ownProgramDirectory();
    return loadSiteSettingsFrom(
        siteSettingsCandidates(programDirectory.value_or(""), environment("XDG_CONFIG_HOME"),
                               environment("HOME")),
        defaults);
}

HttpLimits limitsWith(HttpLimits limits, const NetworkSettings& network) {
    limits.tries = network.tries;
    limits.pauseMs = network.pauseMs;
    limits.archive.maxBytes = archiveCapFromMegabytes(network.archiveLimitMb);
    limits.lowSpeedBytes = network.lowSpeedBytes;
    limits.lowSpeedSeconds = network.lowSpeedSeconds;
    return limits;
}

}  // namespace lumora
