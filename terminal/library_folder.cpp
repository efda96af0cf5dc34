/*
 * Resolves the folder that holds the library. With no value it is the run directory that
 * decideRunDirectory picks from the program's own folder. Otherwise the given path is made
 * absolute and normalised, checked to be expressible in GBK and accepted by nativePath, and
 * created if missing. A failure comes back as an empty runDirectory with a UTF-8 message that
 * names the folder.
 */
#include "terminal/library_folder.h"

#include <filesystem>

#include "core/gbk.h"
#include "lumora_build_config.h"
#include "platform/files.h"
#include "platform/run_location.h"

namespace lumora {

namespace {

std::string cannotUse(const std::string& folder, const std::string& why) {
    return "无法使用文件夹“" + folder + "”存放书库：" + why;
}

}  // namespace

LibraryFolder libraryFolder(const std::string& given) {
    namespace fs = std::filesystem;
    if (given.empty()) {
        const auto programDirectory = ownProgramDirectory();
        if (!programDirectory)
            return {std::nullopt, "无法存放书库：找不到本程序所在的文件夹。"};
        const RunDirectoryDecision decision =
            decideRunDirectory(gatherRunLocationFacts(*programDirectory, build::kInstallDirectory));
        return {decision.runDirectory, runDirectoryProblemText(decision)};
    }
    std::error_code error;
    const fs::path path(std::u8string(given.begin(), given.end()));
    // A relative path is resolved against the current folder, so an error here makes the path
    // unusable.
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    if (error)
        return {std::nullopt, cannotUse(given, "无法确定它的完整路径（当前文件夹已不存在？）。")};
    const std::u8string text = absolute.u8string();
    const std::string native = normalisedPath(std::string(text.begin(), text.end()));
    // Every path of the library is built on it, so it must be one that the path rules can name.
    const auto name = utf8ToGbk(native);
    // The run directory is kept as GBK bytes, so a name that utf8ToGbk cannot convert, or that
    // nativePath refuses, is rejected before anything is created.
    if (!name || !nativePath(ByteText(*name))) {
        return {std::nullopt,
                cannotUse(native,
                          "它的路径中有书库路径不能使用的字符（GBK 无法表示的字符，如韩文，"
                          "或 \\<>:\"|?* 之一）。请用 --library 指定另一个文件夹。")};
    }
    if (fs::exists(absolute, error) && !fs::is_directory(absolute, error))
        return {std::nullopt, cannotUse(native, "那里已有一个同名的文件。")};
    // The error from create_directories is not tested itself; the is_directory check that follows
    // decides, and it also accepts a folder that already existed.
    fs::create_directories(absolute, error);
    if (!fs::is_directory(absolute, error)) {
        return {std::nullopt, cannotUse(native,
                                        "无法创建这个文件夹（没有写入权限，或磁盘已满）。请检查它"
                                        "的上级文件夹，或用 --library 指定另一个文件夹。")};
    }
    return {ByteText(*name), ""};
}

}  // namespace lumora
