#pragma once

// What makes a file a program here: its format, recognised by its first bytes, and the execute
// bits a Linux file needs before it can be started.

#include <string_view>

#include "core/byte_text.h"

namespace lumora {

enum class ProgramFormat {
    none,  // not a program (an error page, a truncated header, nothing)
    elf,   // Linux and other Unix systems
    pe,    // Windows on x86-64: an MZ header that leads to a PE signature and machine 0x8664
    peOtherMachine,  // Windows on another processor (32-bit x86, ARM)
    script,          // "#!" with an interpreter's absolute path on a whole first line
};

// The format of the bytes, judged by a whole header rather than the magic bytes alone, so that
// a few bytes that happen to begin the same way are no program.
ProgramFormat programFormat(std::string_view bytes);

// Whether this platform starts programs of the format: ELF and scripts on Linux, PE for x86-64 on
// Windows.
bool runsHere(ProgramFormat format);

// Lets a downloaded program be started: on Linux a file needs its execute bits; on Windows any
// regular file may be started.
bool makeExecutable(const ByteText& path);

}  // namespace lumora
