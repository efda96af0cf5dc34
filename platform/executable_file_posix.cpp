/*
 * Linux rules for programs: only ELF files and scripts run here, and a downloaded file becomes
 * startable once execute bits are added for owner, group and others.
 */
#include <filesystem>
#include <system_error>

#include "platform/executable_file.h"
#include "platform/files.h"

namespace lumora {

bool runsHere(ProgramFormat format) {
    return format == ProgramFormat::elf || format == ProgramFormat::script;
}

bool makeExecutable(const ByteText& path) {
    const auto native = nativePath(path);
    if (!native)
        return false;
    std::error_code error;
    using std::filesystem::perms;
    // The add option keeps the existing bits; a failure lands in error rather than throwing.
    std::filesystem::permissions(*native,
                                 perms::owner_exec | perms::group_exec | perms::others_exec,
                                 std::filesystem::perm_options::add, error);
    return !error;
}

}  // namespace lumora
