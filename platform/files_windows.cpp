// The native file primitives on Windows: every call through the wide API with the path as
// UTF-16, so that names work whatever the system's ANSI code page is.

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/path.h"
#include "platform/native_file.h"
#include "platform/windows_file.h"

namespace lumora::native {

namespace {

using windows::Handle;
using windows::openFile;
using windows::widePath;

std::int64_t nanoseconds(const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime) *
           100;
}

// The stamp of an open file; nothing when the system does not say.
std::optional<FileStamp> stampOf(HANDLE file, bool* directory = nullptr) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info))
        return std::nullopt;
    if (directory)
        *directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    FILE_BASIC_INFO basic = {};
    const std::int64_t changed =
        ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
            ? basic.ChangeTime.QuadPart * 100
            : nanoseconds(info.ftLastWriteTime);
    return FileStamp{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                  info.nFileSizeLow),
        nanoseconds(info.ftLastWriteTime), changed};
}

// Opens a file or directory for asking about it only (no access to its data, so no other
// program's sharing mode refuses it); links followed unless told otherwise.
Handle openForQuery(const std::string& path, bool followLinks = true) {
    return openFile(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
}

// The directory part of a path with its trailing separator ("" for a bare name).
std::string directoryOf(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && !isSeparator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

std::string joined(const std::string& directory, const std::string& name) {
    if (directory.empty() || isSeparator(directory.back()))
        return directory + name;
    return directory + kPathSeparator + name;
}

// Creates a fresh temporary file beside the target, locked for as long as it stays open, so that
// no sweep takes it for abandoned.
Handle createTemporary(const std::string& directory, std::string* name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = directory + std::string(kTemporaryPrefix) + std::to_string(processId()) + "-" +
                std::to_string(counter++) + std::string(kTemporarySuffix);
        Handle file = openFile(*name, GENERIC_WRITE | DELETE, CREATE_NEW);
        if (!file.valid()) {
            if (::GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return Handle();
        }
        if (!windows::lockFile(file.get(), true, true)) {
            windows::deleteOpenFile(file.get());
            return Handle();
        }
        // A sweep may have taken the file in the moment between its creation and the lock.
        if (windows::deletePending(file.get()))
            continue;
        return file;
    }
    return Handle();
}

// MoveFileExW with the given flags, tried again for a moment while another program (a virus
// scanner, an indexer) holds the target without sharing its deletion.
bool moveFile(const std::wstring& from, const std::wstring& to, DWORD flags) {
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), flags))
            return true;
        const DWORD error = ::GetLastError();
        if (attempt >= 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        ::Sleep(25);
    }
}

// Removes a file or the link that a name is; a read-only file is made writable first, as Linux
// removes one whatever its permissions.
bool removeEntry(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ::RemoveDirectoryW(path.c_str()) != 0;  // a link to a directory: only the link
    return ::DeleteFileW(path.c_str()) != 0;
}

struct FoundEntry {
    std::wstring name;
    DWORD attributes;
};

// The entries of a directory, without "." and ".."; nothing when it cannot be listed.
std::optional<std::vector<FoundEntry>> entriesOf(const std::wstring& directory) {
    std::wstring pattern = directory;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? std::optional(std::vector<FoundEntry>())
                                                        : std::nullopt;
    std::vector<FoundEntry> entries;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            entries.push_back({std::wstring(name), found.dwFileAttributes});
    } while (::FindNextFileW(search, &found));
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    if (!complete)
        return std::nullopt;
    return entries;
}

std::wstring child(const std::wstring& directory, const std::wstring& name) {
    if (!directory.empty() && directory.back() != L'\\' && directory.back() != L'/')
        return directory + L'\\' + name;
    return directory + name;
}

// Removes everything below the directory except names beginning with "."; true when the
// directory is then empty. A link (a junction, a symbolic link) is removed as a link, never
// entered.
bool removeContents(const std::wstring& directory) {
    const auto entries = entriesOf(directory);
    if (!entries)
        return false;
    bool empty = true;
    for (const FoundEntry& entry : *entries) {
        if (entry.name.starts_with(L'.')) {
            empty = false;
            continue;
        }
        const std::wstring path = child(directory, entry.name);
        const bool realDirectory = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                   !(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (realDirectory) {
            if (!removeContents(path) || !removeEntry(path, entry.attributes))
                empty = false;
        } else if (!removeEntry(path, entry.attributes)) {
            empty = false;
        }
    }
    return empty;
}

void removeAbandonedIn(const std::wstring& directory, int depth) {
    const auto entries = entriesOf(directory);
    if (!entries)
        return;
    for (const FoundEntry& entry : *entries) {
        const std::wstring path = child(directory, entry.name);
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;  // never followed
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth > 0)
                removeAbandonedIn(path, depth - 1);
            continue;
        }
        if (!isTemporaryName(windows::utf8Text(entry.name)))
            continue;
        // A temporary file whose lock is free has no writer: its write was interrupted,
        // whatever process now bears the id in its name. Removed through the handle that holds
        // its lock, so that it is the very file locked.
        Handle file(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, windows::kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file.valid() && windows::lockFile(file.get(), true, false))
            windows::deleteOpenFile(file.get());
    }
}

}  // namespace

unsigned long processId() {
    return ::GetCurrentProcessId();
}

std::string environmentVariable(const char* name) {
    const auto wideName = windows::wideText(name);
    if (!wideName)
        return {};
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(wideName->c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0)
            return {};
        if (length < value.size()) {
            value.resize(length);
            return windows::utf8Text(value);
        }
        value.resize(length);
    }
}

FileState fileState(const std::string& path, FileStamp* stamp) {
    const Handle file = openForQuery(path);
    if (!file.valid())
        return FileState::missing;
    bool directory = false;
    const auto found = stampOf(file.get(), &directory);
    if (!found || directory || ::GetFileType(file.get()) != FILE_TYPE_DISK)
        return found ? FileState::other : FileState::missing;
    if (stamp)
        *stamp = *found;
    return FileState::regular;
}

std::optional<std::string> readRegularFile(const std::string& path, FileStamp* stamp) {
    const Handle file = openFile(path, GENERIC_READ, OPEN_EXISTING);
    if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK)
        return std::nullopt;
    bool directory = false;
    const auto found = stampOf(file.get(), &directory);
    if (!found || directory)
        return std::nullopt;
    std::string data;
    // One byte of room beyond the size seen, so that the read that finds the end needs no growth.
    data.resize(static_cast<size_t>(found->size) + 1);
    size_t filled = 0;
    for (;;) {
        if (filled == data.size())
            data.resize(data.size() + 65536);  // the file grew
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - filled, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file.get(), data.data() + filled, chunk, &n, nullptr))
            return std::nullopt;
        if (n == 0)
            break;
        filled += n;
    }
    data.resize(filled);
    if (stamp)
        *stamp = *found;
    return data;
}

SmallFileRead readSmallFile(const std::string& path, size_t maxBytes, std::string* text) {
    const auto wide = widePath(path);
    const DWORD attributes = wide ? ::GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (!wide || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return SmallFileRead::missing;
    }
    const Handle file = openFile(path, GENERIC_READ, OPEN_EXISTING);
    if (!file.valid() || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return SmallFileRead::unreadable;
    text->resize(maxBytes + 1);
    size_t filled = 0;
    while (filled < text->size()) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), text->data() + filled,
                        static_cast<DWORD>(std::min<size_t>(text->size() - filled, 1u << 30)), &n,
                        nullptr))
            return SmallFileRead::unreadable;
        if (n == 0)
            break;
        filled += n;
    }
    text->resize(filled);
    return filled > maxBytes ? SmallFileRead::tooLarge : SmallFileRead::read;
}

bool writeAtomically(const std::string& path, std::string_view data) {
    const std::string directory = directoryOf(path);
    if (path.size() == directory.size())
        return false;  // no file name
    const auto wideTarget = widePath(path);
    if (!wideTarget)
        return false;
    const DWORD attributes = ::GetFileAttributesW(wideTarget->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;

    std::string temporary;
    Handle file = createTemporary(directory, &temporary);
    if (!file.valid())
        return false;
    const auto wideTemporary = widePath(temporary);
    // The rename happens while the temporary file is still open and locked, so that no sweep
    // takes it in between; the file shares its deletion, which the rename needs.
    bool ok =
        wideTemporary && windows::writeAll(file.get(), data) && !renamesFail() &&
        moveFile(*wideTemporary, *wideTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        windows::deleteOpenFile(file.get());
    ok = file.close() && ok;
    return ok;
}

bool createTemporaryBeside(const std::string& directory, std::string* name, std::intptr_t* file,
                           std::intptr_t* lock) {
    Handle created = createTemporary(directory, name);
    if (!created.valid())
        return false;
    *file = reinterpret_cast<std::intptr_t>(created.release());
    *lock = -1;  // the file's own handle holds its lock
    return true;
}

bool appendToTemporary(std::intptr_t file, std::string_view data) {
    return windows::writeAll(reinterpret_cast<HANDLE>(file), data);
}

bool keepTemporary(std::intptr_t file, std::intptr_t, const std::string& name,
                   const std::string& target, bool rename) {
    Handle open(reinterpret_cast<HANDLE>(file));
    const auto wideTemporary = widePath(name);
    const auto wideTarget = widePath(target);
    bool ok = rename && wideTemporary && wideTarget;
    if (ok) {
        const DWORD attributes = ::GetFileAttributesW(wideTarget->c_str());
        ok = attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    // Renamed while still open and locked, as an atomic write's temporary is.
    ok = ok &&
         moveFile(*wideTemporary, *wideTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        windows::deleteOpenFile(open.get());
    ok = open.close() && ok;
    return ok;
}

bool removeFile(const std::string& path) {
    const auto wide = widePath(path);
    return wide && ::DeleteFileW(wide->c_str()) != 0;
}

bool makeDirectory(const std::string& path) {
    const auto wide = widePath(path);
    return wide && ::CreateDirectoryW(wide->c_str(), nullptr) != 0;
}

bool removeDirectoryTree(const std::string& path) {
    const auto wide = widePath(path);
    if (!wide)
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;  // missing, a file, or a link that would lead elsewhere
    if (const auto real = realPath(path)) {
        // "C:\" and "\\server\share\" are roots, whatever name led to them.
        const std::string& r = *real;
        const bool driveRoot = r.size() <= 3 && r.size() >= 2 && r[1] == ':';
        const bool shareRoot = r.starts_with("\\\\") &&
                               std::count(r.begin() + 2, r.end() - (r.back() == '\\'), '\\') <= 1;
        if (driveRoot || shareRoot)
            return false;
    }
    return removeContents(*wide) && ::RemoveDirectoryW(wide->c_str()) != 0;
}

std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& path) {
    const auto wide = widePath(path);
    if (!wide)
        return std::nullopt;
    const auto found = entriesOf(*wide);
    if (!found)
        return std::nullopt;
    std::vector<DirectoryEntry> entries;
    entries.reserve(found->size());
    for (const FoundEntry& entry : *found) {
        bool regular = !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link counts as what it leads to.
            const std::string name = windows::utf8Text(entry.name);
            regular = fileState(joined(path, name)) == FileState::regular;
        }
        entries.push_back({windows::utf8Text(entry.name), regular});
    }
    return entries;
}

void removeAbandonedTemporaries(const std::string& directory, int depth) {
    const auto wide = widePath(directory);
    if (wide)
        removeAbandonedIn(*wide, depth);
}

std::optional<std::string> realPath(const std::string& path) {
    const Handle file = openForQuery(path);
    if (!file.valid())
        return std::nullopt;
    std::wstring real(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file.get(), real.data(), static_cast<DWORD>(real.size()), FILE_NAME_NORMALIZED);
        if (length == 0)
            return std::nullopt;
        if (length < real.size()) {
            real.resize(length);
            break;
        }
        real.resize(length);
    }
    return windows::utf8Text(windows::withoutLongPrefix(real));
}

bool canCreateFileIn(const std::string& directory) {
    // The permissions of a folder tell little on Windows (inherited rules, a read-only medium):
    // a real file does. It goes when its handle closes.
    std::string probe;
    for (int attempt = 0; attempt < 100; ++attempt) {
        probe = joined(directory, ".lumora-probe-" + std::to_string(processId()) + "-" +
                                      std::to_string(::GetTickCount64() + attempt));
        const Handle file =
            openFile(probe, GENERIC_WRITE | DELETE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
        if (file.valid())
            return true;
        if (::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

}  // namespace lumora::native
