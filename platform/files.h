#pragma once

// File operations on GBK paths. A path is decoded to a native name, never cut as bytes; a path
// that does not decode, or that holds an unsafe name, names no file. Nothing here throws: failure
// is false, -1 or empty data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_text.h"
#include "platform/scoped_value.h"

namespace lumora {

// The native (UTF-8 on Linux) name of a GBK path; nothing when it does not decode or when one of
// its names is unsafe ("." or "..", a control byte, one of \<>:"|?*, a reserved device name).
std::optional<std::string> nativePath(const ByteText& path);

// Creates exactly the last level of the path; false when it exists or its parent does not.
[[nodiscard]] bool createDirectory(const ByteText& path);
// Removes the directory with everything below it. Leading spaces of the path are ignored; an
// empty path and a file-system root are refused. Entries whose names begin with "." stay, and
// so does every directory that still holds one.
[[nodiscard]] bool deleteDirectory(const ByteText& path);
// Writes all bytes through a temporary file in the same directory renamed over the target, so
// that a crash never leaves a cut file behind.
[[nodiscard]] bool writeFile(const ByteText& path, const ByteData& data);
// A file written piece by piece as its bytes arrive (a download): a temporary file beside the
// target, locked as every write's temporary file is, so that a crash leaves only what the next
// sweep removes. keep() renames it over the target; a file in progress that is not kept is
// removed when the object goes. Not for use from two threads at once.
class FileInProgress {
public:
    // isOpen() is false when the target names no file or its directory takes no new file.
    explicit FileInProgress(const ByteText& target);
    ~FileInProgress();
    FileInProgress(const FileInProgress&) = delete;
    FileInProgress& operator=(const FileInProgress&) = delete;

    bool isOpen() const { return file_ != -1; }
    [[nodiscard]] bool append(std::string_view data);
    std::int64_t size() const { return size_; }
    const ByteText& target() const { return target_; }
    // The temporary file's own path (GBK), to read what has been written.
    const ByteText& temporaryPath() const { return temporary_; }
    // Closes the file and renames it over the target; false (and the file removed) when either
    // fails. The target keeps its permissions, as with writeFile.
    [[nodiscard]] bool keep();
    // Closes and removes the file at once.
    void drop();

private:
    ByteText target_;
    ByteText temporary_;
    std::string nativeTemporary_;
    std::string nativeTarget_;
    // A descriptor and the one holding its lock on Linux, a HANDLE on Windows; -1 when closed.
    std::intptr_t file_ = -1;
    std::intptr_t lock_ = -1;
    std::int64_t size_ = 0;
    bool writeFailed_ = false;
};

// Removes the temporary files of every FileInProgress still open, for a program about to end
// without unwinding (a stop by signal): nothing of a download in progress stays behind.
void removeFilesInProgress();

// The whole file; empty when it is missing or unreadable.
ByteData readFile(const ByteText& path);
// Size in bytes; -1 when no file or directory of that name exists.
int fileSize(const ByteText& path);
bool fileExists(const ByteText& path);
// The GBK names of the directory's files (no directories) that match a pattern with * and ?,
// in the order the directory listing gives them. Names that have no GBK form and the temporary
// files of writes in progress (or interrupted) are left out.
std::vector<ByteText> listFiles(const ByteText& directory, const ByteText& pattern);

// Removes, in the directory and three levels below it, the temporary files that interrupted
// writes left behind. A write holds a lock on its temporary file until it is done, so a file
// without that lock is abandoned whatever process now runs under the id in its name.
void removeAbandonedTemporaries(const ByteText& directory);

// The real native path (symbolic links resolved) of a regular file that lies inside the directory
// `within` (also resolved); nothing for anything else.
std::optional<std::string> realFileInside(const ByteText& path, const ByteText& within);

namespace test_hooks {
// Makes the rename that ends every atomic write fail, as a crash before it would, until the
// guard goes.
ScopedValue<bool> failRenames();
}  // namespace test_hooks

}  // namespace lumora
