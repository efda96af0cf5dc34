#include "platform/writable_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace lumora {

bool canWriteFile(const ByteText& path) {
    namespace fs = std::filesystem;
    const auto native = nativePath(path);
    if (!native)
        return false;
    const fs::path file(std::u8string(native->begin(), native->end()));
    std::error_code error;
    if (fs::is_directory(file, error))
        return false;
    const fs::path directory = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(directory, error))
        return false;
    // Permissions alone do not tell: root passes them on a read-only mount. A real file does.
    std::string probe = (directory / ".lumora-probe-XXXXXX").string();
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace lumora
