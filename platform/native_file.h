#pragma once

// Native (already decoded) file primitives shared by the file and INI operations of platform/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

enum class FileState { regular, missing, other };

// The state of the file a path names (symbolic links followed); the stamp for a regular file.
FileState fileState(const std::string& path, FileStamp* stamp = nullptr);

// The whole content of a regular file and the stamp of the very file read; nothing when the path
// names no readable regular file.
std::optional<std::string> readRegularFile(const std::string& path, FileStamp* stamp = nullptr);

// Writes data to a temporary file in the target's directory and renames it over the target. On
// any failure the temporary file is removed and the target is left as it was.
bool writeAtomically(const std::string& path, std::string_view data);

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
// for the lock; held() is false when the directory cannot be opened or locked.
class DirectoryLock {
public:
    enum class Kind { shared, exclusive };
    DirectoryLock(const std::string& path, Kind kind);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

namespace test_hooks {
// Makes every append write half of its data and then fail, as a full disk would, until the guard
// goes.
ScopedValue<bool> failAppends();
}  // namespace test_hooks

}  // namespace lumora::native
