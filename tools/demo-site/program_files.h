#pragma once

// The program files that the update server offers: read from a directory of builds at every
// request, so that the newest build is served without a restart.

#include <optional>
#include <string>

#include "core/byte_text.h"

namespace lumora::demo {

// The bytes of the program with this Windows name ("Lumora-更新.exe", UTF-8) in directory
// (UTF-8), under the platform's file name for it ("Lumora-更新" on Linux); nothing when that
// file is missing or cannot be read.
std::optional<ByteData> readProgramFile(const std::string& directory, const char* windowsName);
// The signature beside that file, its name with ".minisig" appended; nothing when there is none.
std::optional<ByteData> readProgramSignature(const std::string& directory, const char* windowsName);
// Whether that file is there, without reading it.
bool hasProgramFile(const std::string& directory, const char* windowsName);

}  // namespace lumora::demo
