// The native file primitives on Linux: descriptors, flock, directory descriptors.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/path.h"
#include "platform/native_file.h"
#include "platform/posix_file.h"

namespace lumora::native {

namespace {

using posix::Fd;
using posix::writeAll;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp stampOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim)};
}

// Whether the open file is still the one the name in the directory names.
bool stillNamed(int dirFd, const char* name, int fd) {
    struct stat named, opened;
    return ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Creates a fresh temporary file beside the target and locks it for as long as *lock stays open,
// so that no sweep takes it for abandoned.
int createTemporary(const std::string& directory, std::string* name, Fd* lock) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = directory + std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                std::to_string(counter++) + std::string(kTemporarySuffix);
        Fd fd(::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.valid()) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A second descriptor of the same open file holds the lock, so that the lock outlasts
        // the close of the written one until the rename is done.
        Fd held(::dup(fd.get()));
        int locked;
        while ((locked = ::flock(held.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (!held.valid() || locked != 0) {
            ::unlink(name->c_str());
            return -1;
        }
        // A sweep may have taken the file in the moment between its creation and the lock.
        if (!stillNamed(AT_FDCWD, name->c_str(), fd.get()))
            continue;
        *lock = Fd(held.release());
        return fd.release();
    }
    return -1;
}

// Removes everything below the open directory except names beginning with "."; true when the
// directory is then empty. Works relative to directory descriptors and never follows a link.
bool removeContents(int dirFd) {
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return false;
    DirHandle dir(::fdopendir(listFd));
    if (!dir) {
        ::close(listFd);
        return false;
    }
    // Names first, removal after: the listing is not disturbed by the removals.
    std::vector<std::string> names;
    bool empty = true;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.starts_with('.')) {
            empty = false;
        } else {
            names.emplace_back(name);
        }
    }
    if (errno != 0)
        return false;
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            empty = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid() || !removeContents(sub.get()) ||
                ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
                empty = false;
            }
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
            empty = false;
        }
    }
    return empty;
}

// Walks the directory without following links, to the given depth.
void removeAbandonedIn(int dirFd, int depth) {
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return;
    DirHandle dir(::fdopendir(listFd));
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> temporaries, subdirectories;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        const bool temporary = isTemporaryName(name);
        // A library holds many files: only directories and our temporaries need a closer look,
        // and the listing mostly tells the kind of an entry without a stat.
        const bool maybeDirectory = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
        if (name == "." || name == ".." || (!temporary && !maybeDirectory))
            continue;
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            subdirectories.emplace_back(name);
        } else if (S_ISREG(st.st_mode) && temporary) {
            temporaries.emplace_back(name);
        }
    }
    // A temporary file whose lock is free has no writer: its write was interrupted, whatever
    // process now bears the id in its name. Removed while we hold its lock, and only while the
    // name still names the file locked (a finished write renames it away).
    for (const std::string& name : temporaries) {
        Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
            stillNamed(dirFd, name.c_str(), fd.get()))
            ::unlinkat(dirFd, name.c_str(), 0);
    }
    if (depth <= 0)
        return;
    for (const std::string& name : subdirectories) {
        Fd sub(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.valid())
            removeAbandonedIn(sub.get(), depth - 1);
    }
}

}  // namespace

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

FileState fileState(const std::string& path, FileStamp* stamp) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return FileState::missing;
    if (!S_ISREG(st.st_mode))
        return FileState::other;
    if (stamp)
        *stamp = stampOf(st);
    return FileState::regular;
}

std::optional<std::string> readRegularFile(const std::string& path, FileStamp* stamp) {
    // Non-blocking so that a FIFO of that name cannot hang the program; no effect on files.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string data;
    // One byte of room beyond the size seen, so that the read that finds the end needs no growth.
    data.resize(static_cast<size_t>(st.st_size) + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == data.size())
            data.resize(data.size() + 65536);  // the file grew
        const ssize_t n = ::read(fd.get(), data.data() + filled, data.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += static_cast<size_t>(n);
    }
    data.resize(filled);
    if (stamp)
        *stamp = stampOf(st);
    return data;
}

SmallFileRead readSmallFile(const std::string& path, size_t maxBytes, std::string* text) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SmallFileRead::missing
                                                   : SmallFileRead::unreadable;
    // Only a regular file is read, opened without blocking: a FIFO or a device of that name
    // would otherwise hold the reader for good.
    if (!S_ISREG(status.st_mode))
        return SmallFileRead::unreadable;
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return SmallFileRead::tooLarge;
    std::optional<std::string> read = readRegularFile(path);
    if (!read)
        return SmallFileRead::unreadable;
    *text = std::move(*read);
    return text->size() > maxBytes ? SmallFileRead::tooLarge : SmallFileRead::read;
}

bool writeAtomically(const std::string& path, std::string_view data) {
    const size_t slash = path.find_last_of(kPathSeparator);
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    if (path.size() == directory.size())
        return false;  // no file name
    struct stat target;
    const bool targetExists = ::stat(path.c_str(), &target) == 0;
    if (targetExists && S_ISDIR(target.st_mode))
        return false;

    std::string temporary;
    Fd lock(-1);
    Fd fd(createTemporary(directory, &temporary, &lock));
    if (!fd.valid())
        return false;
    // A replaced file keeps its permissions (the updater's program stays executable).
    bool ok = writeAll(fd.get(), data) &&
              (!targetExists || ::fchmod(fd.get(), target.st_mode & 07777) == 0);
    ok = fd.close() && ok;
    ok = ok && !renamesFail() && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

bool createTemporaryBeside(const std::string& directory, std::string* name, std::intptr_t* file,
                           std::intptr_t* lock) {
    Fd held(-1);
    Fd fd(createTemporary(directory, name, &held));
    if (!fd.valid())
        return false;
    *file = fd.release();
    *lock = held.release();
    return true;
}

bool appendToTemporary(std::intptr_t file, std::string_view data) {
    return writeAll(static_cast<int>(file), data);
}

bool keepTemporary(std::intptr_t file, std::intptr_t lock, const std::string& name,
                   const std::string& target, bool rename) {
    Fd fd(static_cast<int>(file));
    const Fd held(static_cast<int>(lock));  // released last, after the rename
    struct stat existing;
    const bool targetExists = ::stat(target.c_str(), &existing) == 0;
    bool ok = rename && !(targetExists && S_ISDIR(existing.st_mode)) &&
              (!targetExists || ::fchmod(fd.get(), existing.st_mode & 07777) == 0);
    ok = fd.close() && ok;
    ok = ok && ::rename(name.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(name.c_str());
    return ok;
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool makeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool removeDirectoryTree(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        const bool root = std::string_view(real) == "/";
        std::free(real);
        if (root)
            return false;
    }
    Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid())
        return false;
    return removeContents(dir.get()) && ::rmdir(path.c_str()) == 0;
}

std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& path) {
    DirHandle dir(::opendir(path.c_str()));
    if (!dir)
        return std::nullopt;
    std::vector<DirectoryEntry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        const bool regular =
            ::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        entries.push_back({std::string(name), regular});
    }
    return entries;
}

void removeAbandonedTemporaries(const std::string& directory, int depth) {
    Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        removeAbandonedIn(dir.get(), depth);
}

std::optional<std::string> realPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::nullopt;
    std::string resolved(real);
    std::free(real);
    return resolved;
}

bool canCreateFileIn(const std::string& directory) {
    // Permissions alone do not tell: root passes them on a read-only mount. A real file does.
    std::string probe = directory + "/.lumora-probe-XXXXXX";
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace lumora::native
