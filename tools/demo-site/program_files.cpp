/*
 * Finds and reads the program builds that the update server offers, looking a file up again on
 * every call so that a replaced build is picked up. programFileName maps a Windows name to the
 * platform's name, working on GBK text, and the result is turned back into UTF-8 for the file
 * system. Reading a program and reading its signature both go through that one lookup.
 */
#include "tools/demo-site/program_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/gbk.h"
#include "core/library_layout.h"

namespace lumora::demo {

namespace {

std::filesystem::path fromUtf8(const std::string& utf8) {
    // Building from a u8string makes the path take the bytes as UTF-8 on every platform, not as
    // the native narrow encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The program's file in directory when it is a regular file.
std::optional<std::filesystem::path> programPath(const std::string& directory,
                                                 const char* windowsName) {
    // The name rule works on GBK text; the file system here takes UTF-8.
    const auto fileName = gbkToUtf8(programFileName(gbk(windowsName)).str());
    // Nothing when the platform name cannot be turned back into UTF-8.
    if (!fileName)
        return std::nullopt;
    std::filesystem::path path = fromUtf8(directory) / fromUtf8(*fileName);
    std::error_code error;
    // The error_code overload turns a missing directory or a permission error into nullopt instead
    // of an exception.
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

std::optional<ByteData> readWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    ByteData bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // bad() catches a failed read; reaching end of file after reading is not an error.
    if (file.bad())
        return std::nullopt;
    return bytes;
}

}  // namespace

bool hasProgramFile(const std::string& directory, const char* windowsName) {
    return programPath(directory, windowsName).has_value();
}

std::optional<ByteData> readProgramFile(const std::string& directory, const char* windowsName) {
    const auto path = programPath(directory, windowsName);
    if (!path)
        return std::nullopt;
    return readWholeFile(*path);
}

std::optional<ByteData> readProgramSignature(const std::string& directory,
                                             const char* windowsName) {
    const auto path = programPath(directory, windowsName);
    if (!path)
        return std::nullopt;
    std::filesystem::path signature = *path;
    // Appended to the full name, so "X.exe" gives "X.exe.minisig".
    signature += ".minisig";
    std::error_code error;
    if (!std::filesystem::is_regular_file(signature, error))
        return std::nullopt;
    return readWholeFile(signature);
}

}  // namespace lumora::demo
