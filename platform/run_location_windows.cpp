/*
 * Gathers the Windows facts for choosing a run directory: the running module's folder, whether a
 * file can be created there, the install directory resolved through the file system, and the data
 * and home folders. Those last two come from the environment first and from the system's known
 * folders after. Each probe reports failure as an empty value, nothing or false rather than
 * throwing.
 */
#include <shlobj.h>

#include <filesystem>
#include <system_error>

#include "platform/native_file.h"
#include "platform/run_location.h"
#include "platform/windows_file.h"

namespace lumora {

namespace {

namespace fs = std::filesystem;

// A folder the system knows for this user, as UTF-8; empty when it has none.
std::string knownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::string folder;
    // KF_FLAG_DONT_VERIFY returns the path even when the folder does not exist yet; the buffer is
    // freed whether the call succeeds or not.
    if (::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK && path)
        folder = windows::utf8Text(path);
    ::CoTaskMemFree(path);
    return folder;
}

}  // namespace

std::optional<std::string> ownProgramDirectory() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0)
            return std::nullopt;
        // A length equal to the buffer's size means the name was cut, so the buffer doubles and
        // the call repeats: a 300-character name in 260 characters returns 260, and 520 then holds
        // it.
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);  // cut: the name is longer
    }
    const std::string path = windows::utf8Text(windows::withoutLongPrefix(program));
    // The scan stops just after the last separator, so "C:\Tools\Lumora.exe" yields "C:\Tools\",
    // which normalisedPath trims to "C:\Tools", while "C:\" keeps its separator as a root; a name
    // without a separator gives nothing.
    size_t end = path.size();
    while (end > 0 && !native::isSeparator(path[end - 1]))
        --end;
    if (end == 0)
        return std::nullopt;
    return normalisedPath(path.substr(0, end));
}

bool isWritableDirectory(const std::string& directory) {
    const auto wide = windows::widePath(directory);
    if (!wide)
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Access rules are inherited and combined on Windows (Program Files lets users read only):
    // creating a file is what tells.
    return native::canCreateFileIn(directory);
}

RunLocationFacts gatherRunLocationFacts(const std::string& programDirectory,
                                        const std::string& installDirectory) {
    RunLocationFacts facts;
    facts.programDirectory = programDirectory;
    facts.programDirectoryWritable = isWritableDirectory(programDirectory);
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(
        fs::path(std::u8string(installDirectory.begin(), installDirectory.end())), error);
    const std::u8string resolvedText = resolved.u8string();
    // When resolution fails the install directory is kept as given, so the later comparison still
    // has a path to test.
    facts.installDirectory =
        error ? installDirectory : std::string(resolvedText.begin(), resolvedText.end());
    // An empty variable counts as unset, so an empty XDG_DATA_HOME or USERPROFILE falls back to
    // the known folder.
    facts.dataHome = native::environmentVariable("XDG_DATA_HOME");
    if (facts.dataHome.empty())
        facts.dataHome = knownFolder(FOLDERID_LocalAppData);
    facts.home = native::environmentVariable("USERPROFILE");
    if (facts.home.empty())
        facts.home = knownFolder(FOLDERID_Profile);
    return facts;
}

}  // namespace lumora
