#include "platform/cache_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/path.h"
#include "platform/files.h"

namespace lumora {

namespace {

constexpr std::string_view kMarkPrefix = ".lumora-in-use-";

// The marks this process holds, by the cache's native path: the open, locked descriptor.
std::map<std::string, int>& heldMarks() {
    static std::map<std::string, int> marks;
    return marks;
}

std::mutex& marksMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string markName() {
    return std::string(kMarkPrefix) + std::to_string(::getpid());
}

// Opens a mark without waiting: a FIFO or device put under a mark's name would otherwise block
// the open for ever. Only a regular file is a mark; -1 for anything else.
int openMark(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0644);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the marks whose programs have ended (their lock is free) and tells whether a mark of
// a program that still runs is left.
bool othersHoldMarks(const std::string& cacheDir) {
    DIR* dir = ::opendir(cacheDir.c_str());
    if (!dir)
        return false;
    std::vector<std::string> marks;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(kMarkPrefix))
            marks.emplace_back(name);
    }
    ::closedir(dir);
    bool held = false;
    for (const std::string& name : marks) {
        const std::string path = cacheDir + kPathSeparator + name;
        const int fd = openMark(path, O_RDONLY);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());  // its program has ended
        } else {
            held = true;
        }
        ::close(fd);
    }
    return held;
}

}  // namespace

void claimCache(const ByteText& cacheDir) {
    (void)createDirectory(cacheDir);  // it may exist already
    const auto native = nativePath(cacheDir);
    if (!native)
        return;
    const std::lock_guard lock(marksMutex());
    if (heldMarks().count(*native))
        return;
    const std::string path = *native + kPathSeparator + markName();
    const int fd = openMark(path, O_RDWR | O_CREAT);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    heldMarks()[*native] = fd;
}

bool releaseCache(const ByteText& cacheDir) {
    const auto native = nativePath(cacheDir);
    if (!native)
        return false;
    {
        const std::lock_guard lock(marksMutex());
        if (const auto held = heldMarks().find(*native); held != heldMarks().end()) {
            ::unlink((*native + kPathSeparator + markName()).c_str());
            ::close(held->second);
            heldMarks().erase(held);
        }
    }
    if (othersHoldMarks(*native))
        return false;
    return deleteDirectory(cacheDir);
}

}  // namespace lumora
