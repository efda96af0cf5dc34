/*
 * Takes an advisory flock on the directory that holds the path and keeps the descriptor until
 * destruction, whose close releases the lock.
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
    // The directory keeps its trailing separator; a bare file name locks the current directory
    // ".".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    const int operation = kind == Kind::exclusive ? LOCK_EX : LOCK_SH;
    int result;
    // A signal that interrupts the wait retries the lock rather than failing it.
    while ((result = ::flock(fd_, operation)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0)
        ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace lumora::native
