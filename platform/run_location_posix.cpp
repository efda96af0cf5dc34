#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/run_location.h"

namespace lumora {

namespace {

namespace fs = std::filesystem;

fs::path utf8Path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string homeFromPasswordDatabase() {
    struct passwd entry;
    struct passwd* found = nullptr;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

}  // namespace

std::optional<std::string> ownProgramDirectory() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || !program.has_parent_path())
        return std::nullopt;
    return normalisedPath(utf8Text(program.parent_path()));
}

bool isWritableDirectory(const std::string& directory) {
    struct stat st;
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The effective ids and capabilities, which an open uses; plain access() would ask with the
    // real ids, and for root with every permitted capability.
    return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

RunLocationFacts gatherRunLocationFacts(const std::string& programDirectory,
                                        const std::string& installDirectory) {
    RunLocationFacts facts;
    facts.programDirectory = programDirectory;
    facts.programDirectoryWritable = isWritableDirectory(programDirectory);
    // The install directory as the system resolves it (/bin may be a link to /usr/bin), like
    // the program's own directory.
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(utf8Path(installDirectory), error);
    facts.installDirectory = error ? installDirectory : utf8Text(resolved);
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"))
        facts.dataHome = dataHome;
    const char* home = std::getenv("HOME");
    facts.home = home != nullptr && *home != '\0' ? std::string(home) : homeFromPasswordDatabase();
    return facts;
}

}  // namespace lumora
