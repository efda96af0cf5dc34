#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/path.h"
#include "platform/cache_claim.h"
#include "platform/files.h"
#include "platform/native_file.h"
#include "platform/windows_file.h"

namespace lumora {

namespace {

using windows::Handle;

constexpr std::string_view kMarkPrefix = ".lumora-in-use-";

// The marks this process holds, by the cache's native path: the open, locked handle.
std::map<std::string, HANDLE>& heldMarks() {
    static std::map<std::string, HANDLE> marks;
    return marks;
}

std::mutex& marksMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string markName() {
    return std::string(kMarkPrefix) + std::to_string(native::processId());
}

// Opens a mark, never through a link; only a regular file is a mark.
Handle openMark(const std::string& path, DWORD creation) {
    Handle mark = windows::openFile(path, GENERIC_READ | GENERIC_WRITE | DELETE, creation,
                                    FILE_FLAG_OPEN_REPARSE_POINT);
    BY_HANDLE_FILE_INFORMATION info;
    if (mark.valid() &&
        (!::GetFileInformationByHandle(mark.get(), &info) ||
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))))
        return Handle();
    return mark;
}

// Removes the marks whose programs have ended (their lock is free) and tells whether a mark of
// a program that still runs is left.
bool othersHoldMarks(const std::string& cacheDir) {
    const auto entries = native::listDirectory(cacheDir);
    if (!entries)
        return false;
    bool held = false;
    for (const native::DirectoryEntry& entry : *entries) {
        if (!entry.name.starts_with(kMarkPrefix))
            continue;
        const Handle mark = openMark(cacheDir + kPathSeparator + entry.name, OPEN_EXISTING);
        if (!mark.valid())
            continue;
        if (windows::lockFile(mark.get(), true, false)) {
            windows::deleteOpenFile(mark.get());  // its program has ended
        } else {
            held = true;
        }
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
    Handle mark = openMark(*native + kPathSeparator + markName(), OPEN_ALWAYS);
    if (!mark.valid() || !windows::lockFile(mark.get(), false, false))
        return;
    heldMarks()[*native] = mark.release();
}

bool releaseCache(const ByteText& cacheDir) {
    const auto native = nativePath(cacheDir);
    if (!native)
        return false;
    {
        const std::lock_guard lock(marksMutex());
        if (const auto held = heldMarks().find(*native); held != heldMarks().end()) {
            windows::deleteOpenFile(held->second);
            ::CloseHandle(held->second);
            heldMarks().erase(held);
        }
    }
    if (othersHoldMarks(*native))
        return false;
    return deleteDirectory(cacheDir);
}

}  // namespace lumora
