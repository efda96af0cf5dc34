#pragma once

// The last step of an update, on each platform: the new program's bytes put in place of the old
// program, whole or not at all. Paths are native.

#include <string>
#include <string_view>

namespace lumora::native {

// Writes the program beside the target, makes it startable and renames it over the target, so
// that the target is at every moment the old program or the whole new one. A running program
// that the system will not overwrite (Windows) is renamed aside first, to target + ".old" (or
// ".old-<pid>-<n>" while an older one still runs), and removed when it no longer runs. On any
// failure the old program stays byte for byte under its name and nothing else is left behind.
bool replaceProgram(const std::string& target, std::string_view program);

// Removes the programs an update set aside in the directory that no longer run.
void removeSetAsidePrograms(const std::string& directory);

}  // namespace lumora::native
