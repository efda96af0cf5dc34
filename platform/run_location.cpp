#include "platform/run_location.h"

#include <filesystem>
#include <system_error>

#include "core/gbk.h"
#include "core/path.h"
#include "platform/files.h"
#include "platform/native_file.h"

namespace lumora {

namespace {

namespace fs = std::filesystem;

fs::path utf8Path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::string normalisedPath(std::string_view path) {
#ifdef _WIN32
    // A network path (\\server\share) keeps both of its leading separators, which the C++
    // library's normal form folds into one.
    if (path.size() > 2 && native::isSeparator(path[0]) && native::isSeparator(path[1]) &&
        !native::isSeparator(path[2]))
        return "\\\\" + normalisedPath(path.substr(2));
#endif
    const std::u8string normal = utf8Path(path).lexically_normal().u8string();
    std::string text(normal.begin(), normal.end());
    while (text.size() > 1 && native::isSeparator(text.back()) && !isRootPath(text))
        text.pop_back();
    return text;
}

bool isAbsolutePath(std::string_view path) {
#ifdef _WIN32
    const bool drive = path.size() >= 3 && path[1] == ':' && native::isSeparator(path[2]) &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive || path.starts_with("\\\\");
#else
    return path.starts_with('/');
#endif
}

bool isRootPath(std::string_view path) {
#ifdef _WIN32
    return path.size() == 3 && isAbsolutePath(path);
#else
    return path == "/";
#endif
}

std::string dataFolder(std::string_view dataHome, std::string_view home) {
    const std::string separator(1, kPathSeparator);
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    if (isAbsolutePath(dataHome))
        return normalisedPath(std::string(dataHome) + separator + std::string(kDataFolderName));
    if (isAbsolutePath(home))
        return normalisedPath(std::string(home) + separator + kUserDataFolder + separator +
                              std::string(kDataFolderName));
    return {};
}

bool runsFromProgramDirectory(const RunLocationFacts& facts) {
    if (!facts.programDirectoryWritable)
        return false;
    // Root may write into the installed programs' folder, and a user into a prefix of their own:
    // an installed program still keeps its library out of the folder that the installation owns.
    return facts.installDirectory.empty() ||
           normalisedPath(facts.programDirectory) != normalisedPath(facts.installDirectory);
}

std::string chooseRunDirectory(const RunLocationFacts& facts) {
    if (runsFromProgramDirectory(facts))
        return normalisedPath(facts.programDirectory);
    return dataFolder(facts.dataHome, facts.home);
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
