#include "platform/native_file.h"
#include "platform/windows_file.h"

namespace lumora::native {

namespace {

// Set by tests only, while no write runs.
bool appendFailure = false;

bool sameFile(HANDLE file, const FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           info.dwVolumeSerialNumber == stamp.device &&
           ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) ==
               stamp.inode;
}

}  // namespace

AppendResult appendToFile(const std::string& path, std::string_view data,
                          const FileStamp& expected) {
    // No creation: a file that is gone is rewritten whole by the caller.
    windows::Handle file = windows::openFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? AppendResult::changed
                   : AppendResult::failed;
    }
    FileStamp current;
    AppendResult result = AppendResult::appended;
    LARGE_INTEGER end = {};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        fileState(path, &current) != FileState::regular || current != expected ||
        !sameFile(file.get(), expected)) {
        // Replaced or edited since the caller read it, or the path names another file now.
        result = AppendResult::changed;
    } else if (!::SetFilePointerEx(file.get(), LARGE_INTEGER{}, &end, FILE_END) ||
               end.QuadPart != expected.size) {
        result = AppendResult::changed;
    } else if (const bool failing = appendFailure;
               !windows::writeAll(file.get(), failing ? data.substr(0, data.size() / 2) : data) ||
               failing) {
        // The data began at the old end, so cutting there removes exactly the part written.
        LARGE_INTEGER size;
        size.QuadPart = expected.size;
        if (!::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) ||
            !::SetEndOfFile(file.get())) {
            // Nothing more can be done; the caller reads the file afresh next time.
        }
        result = AppendResult::failed;
    }
    if (!file.close() && result == AppendResult::appended)
        result = AppendResult::failed;
    return result;
}

namespace test_hooks {
ScopedValue<bool> failAppends() {
    return {appendFailure, true};
}
}  // namespace test_hooks

}  // namespace lumora::native
