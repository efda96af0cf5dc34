#pragma once

// Native (already decoded) file primitives shared by the file and INI operations of platform/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scoped_value.h"

namespace lumora::native {

// What identifies one version of a file: a replacement changes the inode, an edit in place the
// size or the times.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Whether the byte separates names in a native path: '/' on Linux, '\\' and '/' on Windows.
bool isSeparator(char c);

// The temporary files of atomic writes are named "~lumora-<pid>-<n>.tmp": not hidden, so that a
// deletion of the cache also clears one a crash left behind, and never matching "*.rar" or
// "*.ini". The process id only keeps the names of programs running at once apart: whether a
// write still goes on is told by the lock its writer holds on the file.
inline constexpr std::string_view kTemporaryPrefix = "~lumora-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
bool isTemporaryName(std::string_view name);

// Whether a test has made the rename that ends every atomic write fail.
bool renamesFail();

// This process's id, as the names of our temporary files and marks carry it.
unsigned long processId();

// The value of an environment variable as UTF-8; empty when it is unset.
std::string environmentVariable(const char* name);

enum class FileState { regular, missing, other };

// The state of the file a path names (symbolic links followed); the stamp for a regular file.
FileState fileState(const std::string& path, FileStamp* stamp = nullptr);

// The whole content of a regular file and the stamp of the very file read; nothing when the path
// names no readable regular file.
std::optional<std::string> readRegularFile(const std::string& path, FileStamp* stamp = nullptr);

enum class SmallFileRead {
    read,        // text holds the whole file
    missing,     // no file of that name (nor its directory)
    unreadable,  // something is there but cannot be read as a file (a directory, no permission)
    tooLarge,    // a file of more than maxBytes
};
// Reads a file that a person writes, such as a settings file, of at most maxBytes.
SmallFileRead readSmallFile(const std::string& path, size_t maxBytes, std::string* text);

// Writes data to a temporary file in the target's directory and renames it over the target. On
// any failure the temporary file is removed and the target is left as it was.
bool writeAtomically(const std::string& path, std::string_view data);

// The temporary file of a body written piece by piece (FileInProgress): created in the
// directory (ending in its separator, or empty) and locked as the temporaries of atomic writes
// are. file and lock are a descriptor each on Linux, a HANDLE (lock unused) on Windows.
bool createTemporaryBeside(const std::string& directory, std::string* name, std::intptr_t* file,
                           std::intptr_t* lock);
bool appendToTemporary(std::intptr_t file, std::string_view data);
// Ends a temporary of createTemporaryBeside: renamed over the target (which keeps its
// permissions) when `rename` is true, else removed; a failed rename removes it too. Closes both.
bool keepTemporary(std::intptr_t file, std::intptr_t lock, const std::string& name,
                   const std::string& target, bool rename);
// Removes one file; false when it cannot.
bool removeFile(const std::string& path);

// Creates exactly the last level of the path.
bool makeDirectory(const std::string& path);

// Removes everything below the directory except names beginning with "." and then the directory
// itself when it is empty. Never follows a link: the path itself must not be one, and links
// below it are removed as links. A file-system root is refused.
bool removeDirectoryTree(const std::string& path);

struct DirectoryEntry {
    std::string name;      // UTF-8
    bool regular = false;  // a regular file, links followed
};
// The entries of a directory in the order its listing gives them, without "." and "..";
// nothing when it cannot be listed.
std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& path);

// Removes, in the directory and `depth` levels below it, our temporary files whose writers are
// gone (their lock is free). Never follows a link.
void removeAbandonedTemporaries(const std::string& directory, int depth);

// The real path (links resolved, absolute) of an existing file or directory.
std::optional<std::string> realPath(const std::string& path);

// Whether this process can create a file in the directory now: a probe file is created there and
// removed at once.
bool canCreateFileIn(const std::string& directory);

enum class AppendResult {
    appended,  // the data now ends the file
    changed,   // the file is gone or no longer the version expected: nothing written
    failed,    // nothing written, or a failed write undone
};

// Appends data to the end of the regular file at path (O_APPEND, one write of all of it), as long
// as the file is still the version the stamp names. A write that fails part way is undone by
// cutting the file back to its former size; a crash during the write may leave part of the data.
AppendResult appendToFile(const std::string& path, std::string_view data,
                          const FileStamp& expected);

// An advisory lock on the directory that holds path, for as long as the object lives: the writers
// of one file in several processes take it exclusively over reading, changing and writing the
// file, readers take it shared. The directory rather than a lock file beside the target, so that
// no extra file appears in the library and a read-only directory can still be locked. It waits
// for the lock; held() is false when the directory cannot be opened or locked. Windows cannot lock
// a directory: there the lock is taken on a file named after the directory's real path in the
// user's temporary folder, which is as invisible to the library.
class DirectoryLock {
public:
    enum class Kind { shared, exclusive };
    DirectoryLock(const std::string& path, Kind kind);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    bool held() const { return handle_ != -1; }

private:
    // A descriptor on Linux, a HANDLE on Windows; -1 when nothing is held.
    std::intptr_t handle_ = -1;
};

namespace test_hooks {
// Makes every append write half of its data and then fail, as a full disk would, until the guard
// goes.
ScopedValue<bool> failAppends();
}  // namespace test_hooks

}  // namespace lumora::native
