/*
 * Locks the directory holding the path with flock, shared or exclusive, and stores the descriptor
 * in handle_ only once the lock is held.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/path.h"
#include "platform/native_file.h"

namespace lumora::native {

DirectoryLock::DirectoryLock(const std::string& path, Kind kind) {
    const size_t slash = path.find_last_of(kPathSeparator);
    // The directory keeps its trailing separator; a bare file name locks ".".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const int operation = kind == Kind::exclusive ? LOCK_EX : LOCK_SH;
    int result;
    // A signal during the wait retries the lock instead of failing it.
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        ::close(fd);
        return;
    }
    // Set only after success, so held() is true exactly while the lock is held.
    handle_ = fd;
}

DirectoryLock::~DirectoryLock() {
    if (handle_ != -1)
        ::close(static_cast<int>(handle_));  // closing the last descriptor releases the lock
}

}  // namespace lumora::native
