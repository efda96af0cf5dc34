#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "core/gbk.h"
#include "core/path.h"
#include "platform/native_file.h"
#include "platform/posix_file.h"

namespace lumora {

namespace {

using posix::Fd;
using posix::writeAll;

// Set by tests only, while no write runs.
bool renameFailure = false;

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == kPathSeparator;
#endif
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

native::FileStamp stampOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim)};
}

constexpr std::string_view kTemporaryPrefix = "~lumora-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// Whether a name is that of a temporary file of ours, "~lumora-<pid>-<n>.tmp". The process id
// only keeps the names of programs running at once apart: whether a write still goes on is told
// by the lock its writer holds on the file.
bool isTemporaryName(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
        return false;
    name.remove_prefix(kTemporaryPrefix.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return error == std::errc() && end != name.data() + name.size() && *end == '-' && pid > 0;
}

// Whether the open file is still the one the name in the directory names.
bool stillNamed(int dirFd, const char* name, int fd) {
    struct stat named, opened;
    return ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Creates a fresh temporary file beside the target and locks it for as long as *lock stays open,
// so that no sweep takes it for abandoned. A name that is not hidden, so that the cache deletion
// also clears one left behind by a crash; it never matches "*.rar" or "*.ini".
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

bool isDriveRoot(std::string_view path) {
    const bool letter =
        !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!letter || path.size() < 2 || path[1] != ':')
        return false;
    return path.size() == 2 || (path.size() == 3 && (path[2] == '\\' || path[2] == '/'));
}

// Code points of UTF-8 text, for matching a pattern character by character.
std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

char32_t foldAscii(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// * matches any run of characters, ? one character; ASCII letters match either case, as file
// names do on the system the library was designed for.
bool matchesPattern(std::u32string_view name, std::u32string_view pattern) {
    size_t n = 0, p = 0;
    size_t starP = std::u32string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == U'?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u32string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

}  // namespace

namespace native {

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
    ok = ok && !renameFailure && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

}  // namespace native

std::optional<std::string> nativePath(const ByteText& path) {
    if (path.empty())
        return std::nullopt;
    // Decoded before it is split: 0x5C is also a GBK trail byte.
    std::optional<std::string> decoded = gbkToUtf8(path.bytes());
    if (!decoded)
        return std::nullopt;
    const std::string_view whole = *decoded;
    size_t begin = 0;
    while (begin <= whole.size()) {
        size_t end = begin;
        while (end < whole.size() && !isSeparator(whole[end]))
            ++end;
        const std::string_view name = whole.substr(begin, end - begin);
        if (!name.empty() && !isSafeNameComponent(name))
            return std::nullopt;
        begin = end + 1;
    }
    return decoded;
}

bool createDirectory(const ByteText& path) {
    const auto native = nativePath(path);
    return native && ::mkdir(native->c_str(), 0777) == 0;
}

bool deleteDirectory(const ByteText& path) {
    std::string_view bytes = path.bytes();
    bytes.remove_prefix(std::min(bytes.find_first_not_of(' '), bytes.size()));
    if (bytes.empty() || isDriveRoot(bytes))
        return false;
    auto native = nativePath(ByteText(bytes));
    if (!native)
        return false;
    // Without trailing separators the last name is opened without following a link: "link/"
    // would otherwise lead into whatever the link points at.
    while (!native->empty() && isSeparator(native->back()))
        native->pop_back();
    if (native->empty())
        return false;  // the root
    if (char* real = ::realpath(native->c_str(), nullptr)) {
        const bool root = std::string_view(real) == "/";
        std::free(real);
        if (root)
            return false;
    }
    Fd dir(::open(native->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid())
        return false;
    return removeContents(dir.get()) && ::rmdir(native->c_str()) == 0;
}

bool writeFile(const ByteText& path, const ByteData& data) {
    const auto native = nativePath(path);
    return native && native::writeAtomically(*native, data);
}

ByteData readFile(const ByteText& path) {
    const auto native = nativePath(path);
    if (!native)
        return {};
    return native::readRegularFile(*native).value_or(ByteData());
}

int fileSize(const ByteText& path) {
    const auto native = nativePath(path);
    struct stat st;
    if (!native || ::stat(native->c_str(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode))
        return 0;
    return static_cast<int>(std::min<off_t>(st.st_size, INT_MAX));
}

bool fileExists(const ByteText& path) {
    const auto native = nativePath(path);
    struct stat st;
    return native && ::stat(native->c_str(), &st) == 0;
}

std::vector<ByteText> listFiles(const ByteText& directory, const ByteText& pattern) {
    const auto native = nativePath(directory);
    const auto decodedPattern = gbkToUtf8(pattern.bytes());
    if (!native || !decodedPattern)
        return {};
    const std::u32string wanted = codePoints(*decodedPattern);
    DirHandle dir(::opendir(native->c_str()));
    if (!dir)
        return {};
    std::vector<ByteText> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (isTemporaryName(name))
            continue;  // half a write, never a file of the library
        struct stat st;
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!matchesPattern(codePoints(name), wanted))
            continue;
        if (auto gbkName = utf8ToGbk(name))
            names.emplace_back(*gbkName);
    }
    return names;
}

namespace {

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

void removeAbandonedTemporaries(const ByteText& directory) {
    const auto native = nativePath(directory);
    if (!native)
        return;
    Fd dir(::open(native->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The library is three levels deep: 小说/ini/<kind>/<category>.
    if (dir.valid())
        removeAbandonedIn(dir.get(), 3);
}

std::optional<std::string> realFileInside(const ByteText& path, const ByteText& within) {
    const auto native = nativePath(path);
    const auto nativeWithin = nativePath(within);
    if (!native || !nativeWithin)
        return std::nullopt;
    const auto resolve = [](const std::string& p) -> std::optional<std::string> {
        char* real = ::realpath(p.c_str(), nullptr);
        if (!real)
            return std::nullopt;
        std::string resolved(real);
        std::free(real);
        return resolved;
    };
    const auto real = resolve(*native);
    auto directory = resolve(*nativeWithin);
    struct stat st;
    if (!real || !directory || ::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    if (directory->back() != kPathSeparator)
        directory->push_back(kPathSeparator);
    if (!real->starts_with(*directory))
        return std::nullopt;
    return real;
}

namespace {

// The temporary files of downloads in progress, so that a program that ends at once removes them.
std::mutex inProgressMutex;
std::set<std::string> inProgress;

void noteInProgress(const std::string& name, bool open) {
    std::lock_guard lock(inProgressMutex);
    if (open)
        inProgress.insert(name);
    else
        inProgress.erase(name);
}

}  // namespace

void removeFilesInProgress() {
    std::lock_guard lock(inProgressMutex);
    for (const std::string& name : inProgress)
        ::unlink(name.c_str());
    inProgress.clear();
}

FileInProgress::FileInProgress(const ByteText& target) : target_(target) {
    const std::optional<std::string> native = nativePath(target);
    if (!native)
        return;
    nativeTarget_ = *native;
    const size_t slash = nativeTarget_.find_last_of(kPathSeparator);
    const std::string directory =
        slash == std::string::npos ? "" : nativeTarget_.substr(0, slash + 1);
    if (nativeTarget_.size() == directory.size())
        return;  // no file name
    Fd lock(-1);
    Fd fd(createTemporary(directory, &nativeTemporary_, &lock));
    if (!fd.valid())
        return;
    // The temporary name is ASCII, so the target's GBK directory and that name are its GBK path.
    const std::string_view name = std::string_view(nativeTemporary_).substr(directory.size());
    const std::string_view gbkTarget = target.bytes();
    const size_t gbkSlash = gbkTarget.find_last_of(kPathSeparator);
    const std::string gbkDirectory(
        gbkSlash == std::string_view::npos ? "" : gbkTarget.substr(0, gbkSlash + 1));
    temporary_ = ByteText(gbkDirectory + std::string(name));
    fd_ = fd.release();
    lock_ = lock.release();
    noteInProgress(nativeTemporary_, true);
}

FileInProgress::~FileInProgress() {
    drop();
}

bool FileInProgress::append(std::string_view data) {
    if (fd_ < 0 || writeFailed_)
        return false;
    writeFailed_ = !writeAll(fd_, data);
    if (!writeFailed_)
        size_ += static_cast<std::int64_t>(data.size());
    return !writeFailed_;
}

bool FileInProgress::keep() {
    if (fd_ < 0)
        return false;
    struct stat target;
    const bool targetExists = ::stat(nativeTarget_.c_str(), &target) == 0;
    bool ok = !writeFailed_ && !(targetExists && S_ISDIR(target.st_mode)) &&
              (!targetExists || ::fchmod(fd_, target.st_mode & 07777) == 0);
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    ok = ok && !renameFailure && ::rename(nativeTemporary_.c_str(), nativeTarget_.c_str()) == 0;
    if (!ok)
        ::unlink(nativeTemporary_.c_str());
    noteInProgress(nativeTemporary_, false);
    ::close(lock_);
    lock_ = -1;
    return ok;
}

void FileInProgress::drop() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(nativeTemporary_.c_str());
    noteInProgress(nativeTemporary_, false);
    ::close(lock_);
    lock_ = -1;
}

namespace test_hooks {
ScopedValue<bool> failRenames() {
    return {renameFailure, true};
}
}  // namespace test_hooks

}  // namespace lumora
