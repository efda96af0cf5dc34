#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/posix_file.h"
#include "platform/program_replace.h"

namespace lumora::native {

namespace {

using posix::Fd;
using posix::writeAll;

// A fresh file beside the target that no other writer shares.
int createPartFile(const std::string& target, std::string* name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The permissions of the new program: those of the program it replaces, or the usual ones for a
// new file, with execute wherever reading is allowed.
mode_t programMode(bool replacing, const struct stat& old) {
    mode_t mode = replacing ? (old.st_mode & 07777) : 0755;
    mode |= S_IRUSR | S_IXUSR;
    return mode | ((mode & 0444) >> 2);
}

void syncDirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

}  // namespace

bool replaceProgram(const std::string& target, std::string_view program) {
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return false;

    std::string part;
    Fd fd(createPartFile(target, &part));
    if (!fd.valid())
        return false;
    // Whole, executable and on the disk before it takes the target's name.
    bool ok = writeAll(fd.get(), program) && ::fchmod(fd.get(), programMode(replacing, old)) == 0 &&
              ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (!ok) {
        ::unlink(part.c_str());
        return false;
    }

    // The old build stays under a second name until the new one has replaced it. The rename
    // itself never leaves the target missing or cut; the backup is what a person can go back to
    // should the machine stop half-way.
    const std::string backup = target + ".old";
    bool backedUp = false;
    if (replacing) {
        ::unlink(backup.c_str());
        backedUp = ::link(target.c_str(), backup.c_str()) == 0;
    }
    if (::rename(part.c_str(), target.c_str()) != 0) {
        ::unlink(part.c_str());
        if (backedUp)
            ::unlink(backup.c_str());
        return false;
    }
    syncDirectoryOf(target);
    if (backedUp)
        ::unlink(backup.c_str());
    return true;
}

void removeSetAsidePrograms(const std::string&) {
    // Linux replaces a running program's file as any other: nothing is ever set aside.
}

}  // namespace lumora::native
