/*
 * Checks, before anything is fetched, that a path is not a directory and that its directory
 * accepts a new file, converting the path to UTF-8 for std::filesystem.
 */
#include "platform/writable_file.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/native_file.h"

namespace lumora {

bool canWriteFile(const ByteText& path) {
    namespace fs = std::filesystem;
    const auto native = nativePath(path);
    if (!native)
        return false;
    const fs::path file(std::u8string(native->begin(), native->end()));
    std::error_code error;
    // Error codes keep std::filesystem from throwing; a failed query counts as not a directory.
    if (fs::is_directory(file, error))
        return false;
    // A bare file name has no parent path, so it is probed in the current directory.
    const fs::path directory = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(directory, error))
        return false;
    const std::u8string directoryText = directory.u8string();
    return native::canCreateFileIn(std::string(directoryText.begin(), directoryText.end()));
}

}  // namespace lumora
