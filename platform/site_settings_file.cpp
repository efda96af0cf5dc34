#include "platform/site_settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/run_location.h"

namespace lumora {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The largest settings file read; anything beyond is no settings file of ours.
constexpr std::streamsize kLargestSettingsFile = 1 << 20;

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
            loaded.problem = settingsErrorMessage(candidate, error);
            return loaded;
        };
        std::ifstream file(candidate, std::ios::binary);
        if (!file || S_ISDIR(status.st_mode))
            return refuse({0, "无法读取"});
        std::string text;
        text.resize(static_cast<size_t>(kLargestSettingsFile) + 1);
        file.read(text.data(), kLargestSettingsFile + 1);
        if (file.bad())
            return refuse({0, "无法读取"});
        text.resize(static_cast<size_t>(file.gcount()));
        if (text.size() > static_cast<size_t>(kLargestSettingsFile))
            return refuse({0, "文件太大"});
        loaded.settings = parseSiteSettings(text, defaults);
        if (loaded.settings.error)
            loaded.problem = settingsErrorMessage(candidate, *loaded.settings.error);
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
