#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/native_file.h"
#include "platform/windows_file.h"

namespace lumora::native {

namespace {

// The directory's real path, in lower case (names differ in case only on no Windows file
// system we write to), so that every name that leads to it leads to the same lock.
std::optional<std::wstring> lockKey(const std::string& directory) {
    const auto wide = windows::widePath(directory);
    if (!wide)
        return std::nullopt;
    const windows::Handle opened(::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                               windows::kShareAll, nullptr, OPEN_EXISTING,
                                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened.valid())
        return std::nullopt;
    std::wstring real(1024, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(opened.get(), real.data(), static_cast<DWORD>(real.size()), 0);
    if (length >= real.size()) {
        real.resize(length);
        length = ::GetFinalPathNameByHandleW(opened.get(), real.data(),
                                             static_cast<DWORD>(real.size()), 0);
    }
    if (length == 0 || length >= real.size())
        return std::nullopt;
    real.resize(length);
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, real.data(),
                    static_cast<int>(real.size()), real.data(), static_cast<int>(real.size()),
                    nullptr, nullptr, 0);
    return real;
}

// The lock file of a directory: named by a hash of its key in the user's temporary folder.
std::optional<std::wstring> lockFileName(const std::wstring& key) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const wchar_t c : key) {
        hash = (hash ^ (static_cast<std::uint64_t>(c) & 0xFF)) * 1099511628211ull;
        hash = (hash ^ (static_cast<std::uint64_t>(c) >> 8)) * 1099511628211ull;
    }
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0 || length > folder.size())
        return std::nullopt;
    folder.resize(length);
    folder += L"lumora-locks";
    ::CreateDirectoryW(folder.c_str(), nullptr);  // may exist already
    wchar_t name[32];
    std::swprintf(name, 32, L"\\%016llx.lock", static_cast<unsigned long long>(hash));
    return folder + name;
}

// The lock file of a directory, found once per directory name: every write of an index takes the
// lock, and asking the system for the real path each time would cost more than the write.
std::optional<std::wstring> cachedLockFileName(const std::string& directory) {
    static std::mutex mutex;
    static std::map<std::string, std::wstring> names;
    const std::lock_guard lock(mutex);
    if (const auto known = names.find(directory); known != names.end())
        return known->second;
    const auto key = lockKey(directory);
    auto name = key ? lockFileName(*key) : std::nullopt;
    if (name)
        names.emplace(directory, *name);
    return name;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& path, Kind kind) {
    size_t end = path.size();
    while (end > 0 && !isSeparator(path[end - 1]))
        --end;
    const std::string directory = end == 0 ? "." : path.substr(0, end);
    const auto name = cachedLockFileName(directory);
    if (!name)
        return;
    windows::Handle file(::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE,
                                       windows::kShareAll, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || !windows::lockFile(file.get(), kind == Kind::exclusive, true))
        return;
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

DirectoryLock::~DirectoryLock() {
    if (handle_ != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing the handle releases the lock
}

}  // namespace lumora::native
