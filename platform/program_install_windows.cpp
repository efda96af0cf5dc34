#include <atomic>
#include <string>
#include <string_view>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "platform/native_file.h"
#include "platform/program_replace.h"
#include "platform/windows_file.h"

namespace lumora::native {

namespace {

using windows::Handle;
using windows::widePath;

std::atomic<unsigned> counter{0};

std::string uniqueSuffix() {
    return std::to_string(processId()) + "-" + std::to_string(counter++);
}

// A fresh file beside the target that no other writer shares.
Handle createPartFile(const std::string& target, std::string* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = target + ".part-" + uniqueSuffix();
        Handle file = windows::openFile(*name, GENERIC_WRITE | DELETE, CREATE_NEW);
        if (file.valid() || ::GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return Handle();
}

bool moveFile(const std::string& from, const std::string& to, DWORD flags) {
    const auto wideFrom = widePath(from);
    const auto wideTo = widePath(to);
    return wideFrom && wideTo && ::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), flags) != 0;
}

}  // namespace

bool replaceProgram(const std::string& target, std::string_view program) {
    const auto wideTarget = widePath(target);
    if (!wideTarget)
        return false;
    const DWORD attributes = ::GetFileAttributesW(wideTarget->c_str());
    const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
    if (replacing && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;

    std::string part;
    Handle file = createPartFile(target, &part);
    if (!file.valid())
        return false;
    // Whole and on the disk before it takes the target's name.
    bool ok = windows::writeAll(file.get(), program) && ::FlushFileBuffers(file.get());
    if (!ok)
        windows::deleteOpenFile(file.get());
    ok = file.close() && ok;
    if (!ok)
        return false;

    // Windows refuses to overwrite or remove a program that runs, but lets it be renamed: the
    // old build goes aside first, and comes back should the new one fail to take its place.
    std::string backup;
    if (replacing) {
        backup = target + ".old";
        if (!removeFile(backup) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
            backup = target + ".old-" + uniqueSuffix();  // an older build still runs
        if (!moveFile(target, backup, MOVEFILE_WRITE_THROUGH)) {
            removeFile(part);
            return false;
        }
    }
    if (!moveFile(part, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        removeFile(part);
        if (replacing)
            moveFile(backup, target, MOVEFILE_WRITE_THROUGH);
        return false;
    }
    // Fails while the old build runs; its next start of ours removes it then.
    if (replacing)
        removeFile(backup);
    return true;
}

void removeSetAsidePrograms(const std::string& directory) {
    const auto entries = listDirectory(directory);
    if (!entries)
        return;
    for (const char* program : {"Lumora.exe", "Lumora-单本版.exe", "Lumora-更新.exe"}) {
        const auto name = gbkToUtf8(programFileName(gbk(program)).bytes());
        if (!name)
            continue;
        const std::string old = *name + ".old";
        for (const DirectoryEntry& entry : *entries) {
            if (entry.regular && (entry.name == old || entry.name.starts_with(old + "-")))
                removeFile(directory + "\\" + entry.name);  // fails while it still runs
        }
    }
}

}  // namespace lumora::native
