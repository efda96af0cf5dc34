/*
 * Finds and reads the site settings file. siteSettingsCandidates builds the ordered list of paths,
 * and loadSiteSettingsFrom reads the first one that exists, turning any read or parse failure into
 * the defaults plus a one-line problem. loadSiteSettings feeds it the running program's folder and
 * environment, and limitsWith copies the network part of the loaded settings into the HTTP limits.
 * Nothing is cached between calls: each load reads the disk again.
 */
#include "platform/site_settings_file.h"

#include <cstdio>

#include "core/path.h"
#include "platform/native_file.h"
#include "platform/run_location.h"

namespace lumora {

namespace {

// The largest settings file read; anything beyond is no settings file of ours.
constexpr size_t kLargestSettingsFile = 1 << 20;

// Control bytes as \xNN, so that a zero byte or a line end inside a value neither cuts the
// one-line message nor breaks it in two.
std::string escapedControls(const std::string& text) {
    // Bytes below 0x20 and byte 0x7F become four characters each, so a line feed (0x0A) becomes
    // \x0A; every other byte, including those of UTF-8 sequences, passes unchanged.
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Four characters plus the terminating zero that snprintf writes.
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
    // The path and the error's text are both escaped; the line number passes through as it is.
    return settingsErrorMessage(escapedControls(file), {error.line, escapedControls(error.what)});
}

// The user's configuration folder below the home directory when nothing names it.
#ifdef _WIN32
constexpr const char* kUserConfigFolder = "AppData\\Roaming";
#else
constexpr const char* kUserConfigFolder = ".config";
#endif

}  // namespace

std::vector<std::string> siteSettingsCandidates(const std::string& programDirectory,
                                                const std::string& configHome,
                                                const std::string& home,
                                                const std::string& systemDirectory) {
    const std::string separator(1, kPathSeparator);
    // With a slash separator this is "/lumora/site.ini", appended to the configuration folder.
    const std::string ours = separator + "lumora" + separator + kSiteSettingsName;
    std::vector<std::string> candidates;
    if (!programDirectory.empty())
        candidates.push_back(programDirectory + separator + kSiteSettingsName);
    // A relative or empty configHome falls back to home; if neither is absolute, no user candidate
    // is added. For example, configHome "" and home "/home/a" give
    // "/home/a/.config/lumora/site.ini".
    if (isAbsolutePath(configHome))
        candidates.push_back(configHome + ours);
    else if (isAbsolutePath(home))
        candidates.push_back(home + separator + kUserConfigFolder + ours);
    if (!systemDirectory.empty())
        candidates.push_back(systemDirectory + separator + kSiteSettingsName);
    return candidates;
}

LoadedSiteSettings loadSiteSettingsFrom(const std::vector<std::string>& candidates,
                                        const SiteHosts& defaults) {
    // The search stops at the first file that exists, even one that is unreadable or refused, so
    // later candidates are never consulted.
    for (const std::string& candidate : candidates) {
        std::string text;
        const native::SmallFileRead read =
            native::readSmallFile(candidate, kLargestSettingsFile, &text);
        if (read == native::SmallFileRead::missing)
            continue;  // not there: the next place is asked
        // The result starts as the defaults with no error; refuse or the parse then overwrite it.
        LoadedSiteSettings loaded{SiteSettings{defaults, {}, std::nullopt}, candidate,
                                  std::nullopt};
        const auto refuse = [&](const SettingsError& error) {
            loaded.settings = SiteSettings{defaults, {}, error};
            loaded.problem = problemText(candidate, error);
            return loaded;
        };
        if (read == native::SmallFileRead::unreadable)
            return refuse({0, "无法读取"});
        if (read == native::SmallFileRead::tooLarge)
            return refuse({0, "文件太大"});
        // The parsed settings are kept even when they carry an error; problem is set only in that
        // case.
        loaded.settings = parseSiteSettings(text, defaults);
        if (loaded.settings.error)
            loaded.problem = problemText(candidate, *loaded.settings.error);
        return loaded;
    }
    // No candidate exists: the defaults, an empty file name and no problem.
    return {SiteSettings{defaults, {}, std::nullopt}, "", std::nullopt};
}

LoadedSiteSettings loadSiteSettings(const SiteHosts& defaults) {
    // An unknown program directory becomes empty, which drops that candidate.
    const auto programDirectory = ownProgramDirectory();
#ifdef _WIN32
    // Beside the programs, then the user's roaming application data folder; no system folder.
    return loadSiteSettingsFrom(
        siteSettingsCandidates(programDirectory.value_or(""),
                               native::environmentVariable("APPDATA"),
                               native::environmentVariable("USERPROFILE"), ""),
        defaults);
#else
    // Here systemDirectory takes its declared default.
    return loadSiteSettingsFrom(
        siteSettingsCandidates(programDirectory.value_or(""),
                               native::environmentVariable("XDG_CONFIG_HOME"),
                               native::environmentVariable("HOME")),
        defaults);
#endif
}

// limits is taken by value, so the caller's copy is left unchanged.
HttpLimits limitsWith(HttpLimits limits, const NetworkSettings& network) {
    limits.tries = network.tries;
    limits.pauseMs = network.pauseMs;
    // Only the archive size is converted, from megabytes; the other fields are copied as they
    // stand.
    limits.archive.maxBytes = archiveCapFromMegabytes(network.archiveLimitMb);
    limits.lowSpeedBytes = network.lowSpeedBytes;
    limits.lowSpeedSeconds = network.lowSpeedSeconds;
    return limits;
}

}  // namespace lumora
