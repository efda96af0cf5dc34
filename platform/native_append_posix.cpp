#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/native_file.h"
#include "platform/posix_file.h"

namespace lumora::native {

namespace {

using posix::writeAll;

// Set by tests only, while no write runs.
bool appendFailure = false;

}  // namespace

AppendResult appendToFile(const std::string& path, std::string_view data,
                          const FileStamp& expected) {
    // Non-blocking so that a FIFO put in the file's place cannot hang the write; no effect on
    // regular files. No O_CREAT: a file that is gone is rewritten whole by the caller.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? AppendResult::changed : AppendResult::failed;
    struct stat opened;
    FileStamp current;
    AppendResult result = AppendResult::appended;
    if (::fstat(fd, &opened) != 0) {
        result = AppendResult::failed;
    } else if (!S_ISREG(opened.st_mode) || fileState(path, &current) != FileState::regular ||
               current != expected || current.device != static_cast<std::uint64_t>(opened.st_dev) ||
               current.inode != static_cast<std::uint64_t>(opened.st_ino)) {
        // Replaced or edited since the caller read it, or the path names another file now.
        result = AppendResult::changed;
    } else if (const bool failing = appendFailure;
               !writeAll(fd, failing ? data.substr(0, data.size() / 2) : data) || failing) {
        // With O_APPEND the data began at the old end, so cutting there removes exactly the
        // part written.
        if (::ftruncate(fd, static_cast<off_t>(expected.size)) != 0) {
            // Nothing more can be done; the caller reads the file afresh next time.
        }
        result = AppendResult::failed;
    }
    if (::close(fd) != 0 && result == AppendResult::appended)
        result = AppendResult::failed;
    return result;
}

namespace test_hooks {
ScopedValue<bool> failAppends() {
    return {appendFailure, true};
}
}  // namespace test_hooks

}  // namespace lumora::native
