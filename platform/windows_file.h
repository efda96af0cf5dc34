#pragma once

// Windows file primitives shared by the Windows halves of platform/: native (UTF-8) paths made
// UTF-16 for the wide API, which works whatever the ANSI code page is; a handle that closes on
// every path out; a write that goes on until every byte is written; byte-range locks.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::windows {

// UTF-16 of UTF-8 text; nothing when the text is not UTF-8.
inline std::optional<std::wstring> wideText(std::string_view utf8) {
    if (utf8.empty())
        return std::wstring();
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          text.data(), length);
    return text;
}

// UTF-8 of UTF-16 text (a lone surrogate becomes U+FFFD).
inline std::string utf8Text(std::wstring_view text) {
    if (text.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(length, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          length, nullptr, nullptr);
    return out;
}

// The wide form of a native path for the file API. An absolute path too long for the classic
// limit gets the "\\?\" prefix that lifts it; our paths never hold "." or "..", which that form
// would take literally.
inline std::optional<std::wstring> widePath(std::string_view utf8) {
    auto path = wideText(utf8);
    if (!path)
        return std::nullopt;
    const bool drivePath =
        path->size() >= 3 && (*path)[1] == L':' && ((*path)[2] == L'\\' || (*path)[2] == L'/');
    if (drivePath && path->size() >= MAX_PATH - 12) {
        for (wchar_t& c : *path) {
            if (c == L'/')
                c = L'\\';
        }
        path->insert(0, L"\\\\?\\");
    }
    return path;
}

// A native path of the "\\?\" form as a person writes it: "\\?\C:\x" is "C:\x", "\\?\UNC\s\x"
// is "\\s\x".
inline std::wstring withoutLongPrefix(std::wstring path) {
    if (path.starts_with(L"\\\\?\\UNC\\"))
        return L"\\" + path.substr(7);
    if (path.starts_with(L"\\\\?\\"))
        return path.substr(4);
    return path;
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() {
        if (valid())
            ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            if (valid())
                ::CloseHandle(handle_);
            handle_ = other.release();
        }
        return *this;
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    // Closes now and reports whether the close succeeded.
    bool close() {
        const HANDLE handle = release();
        return handle != INVALID_HANDLE_VALUE && ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// Every open shares reading, writing and deletion, so that a file of ours that another program
// of ours holds open can still be replaced or removed, as on Linux.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

inline Handle openFile(const std::string& path, DWORD access, DWORD creation, DWORD flags = 0) {
    const auto wide = widePath(path);
    if (!wide)
        return Handle();
    return Handle(::CreateFileW(wide->c_str(), access, kShareAll, nullptr, creation,
                                flags | FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Writes all of data; false on an error.
inline bool writeAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0)
            return false;
        data.remove_prefix(written);
    }
    return true;
}

// Our locks lie on one byte far beyond any end of file, so that they never stand in the way of
// reading or writing the file's data (a Windows lock on a range refuses other handles' I/O there).
inline constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// Takes our lock on the file, shared or exclusive; waits for it unless told not to.
inline bool lockFile(HANDLE file, bool exclusive, bool wait) {
    OVERLAPPED at = {};
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD flags =
        (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return ::LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

// Removes the file this handle has open (it needs DELETE access): the very file, whatever name
// now leads to it.
inline bool deleteOpenFile(HANDLE file) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

// Whether the open file is already on its way out (removed while handles remain open).
inline bool deletePending(HANDLE file) {
    FILE_STANDARD_INFO info = {};
    return ::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

}  // namespace lumora::windows
