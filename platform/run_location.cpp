#include "platform/run_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/gbk.h"
#include "platform/files.h"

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

// The path without "." or ".." steps and without a trailing separator ("/" stays "/").
std::string normalised(std::string_view path) {
    std::string text = utf8Text(utf8Path(path).lexically_normal());
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool isAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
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

std::string dataFolder(std::string_view dataHome, std::string_view home) {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    if (isAbsolute(dataHome))
        return normalised(std::string(dataHome) + "/" + std::string(kDataFolderName));
    if (isAbsolute(home))
        return normalised(std::string(home) + "/.local/share/" + std::string(kDataFolderName));
    return {};
}

bool runsFromProgramDirectory(const RunLocationFacts& facts) {
    if (!facts.programDirectoryWritable)
        return false;
    // Root may write into the installed programs' folder, and a user into a prefix of their own:
    // an installed program still keeps its library out of the folder that the installation owns.
    return facts.installDirectory.empty() ||
           normalised(facts.programDirectory) != normalised(facts.installDirectory);
}

std::string chooseRunDirectory(const RunLocationFacts& facts) {
    if (runsFromProgramDirectory(facts))
        return normalised(facts.programDirectory);
    return dataFolder(facts.dataHome, facts.home);
}

std::optional<std::string> ownProgramDirectory() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || !program.has_parent_path())
        return std::nullopt;
    return normalised(utf8Text(program.parent_path()));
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

RunDirectoryDecision decideRunDirectory(const RunLocationFacts& facts) {
    RunDirectoryDecision decision;
    decision.directory = chooseRunDirectory(facts);
    if (decision.directory.empty()) {
        decision.problem = RunDirectoryProblem::noDataFolder;
        return decision;
    }
    // Every path of the library is built on it, so it must be one that the path rules can name.
    const auto name = utf8ToGbk(decision.directory);
    if (!name || name->find('\0') != std::string::npos || !nativePath(ByteText(*name))) {
        decision.problem = RunDirectoryProblem::unnamable;
        return decision;
    }
    std::error_code error;
    if (!runsFromProgramDirectory(facts))
        fs::create_directories(utf8Path(decision.directory), error);
    if (!fs::is_directory(utf8Path(decision.directory), error)) {
        decision.problem = RunDirectoryProblem::cannotCreate;
        return decision;
    }
    decision.runDirectory = ByteText(*name);
    return decision;
}

std::string runDirectoryProblemText(const RunDirectoryDecision& decision) {
    switch (decision.problem) {
        case RunDirectoryProblem::none:
            return {};
        case RunDirectoryProblem::noDataFolder:
            return "无法存放书库：找不到数据文件夹（HOME 和 XDG_DATA_HOME 都没有给出绝对路径），"
                   "而程序所在的文件夹不归本程序使用。请设置 HOME 或 XDG_DATA_HOME。";
        case RunDirectoryProblem::unnamable:
            return "无法使用文件夹“" + decision.directory +
                   "”存放书库：它的路径中有书库路径不能使用的字符（GBK 无法表示的字符，如韩文，"
                   "或 \\<>:\"|?* 之一）。请用 XDG_DATA_HOME 指定一个路径中没有这些字符的文件夹。";
        case RunDirectoryProblem::cannotCreate:
            return "无法使用文件夹“" + decision.directory +
                   "”存放书库：无法创建这个文件夹。请检查它的上级文件夹，或用 XDG_DATA_HOME "
                   "指定另一个文件夹。";
    }
    return {};
}

std::optional<ByteText> settleRunDirectory(const RunLocationFacts& facts) {
    return decideRunDirectory(facts).runDirectory;
}

}  // namespace lumora
