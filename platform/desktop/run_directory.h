#pragma once

// The directories a program of ours starts with: the program directory, which holds the
// running program's file and those of our other programs, and the run directory, which holds the
// library and which the program makes its current directory at start. A portable folder is
// both; an installed program keeps its library in the user's data folder (run_location.h).
// Library code takes the run directory from its caller, so tests can use their own.

#include <optional>

#include "core/byte_text.h"

namespace lumora {

// Needs the QApplication; the directory as GBK, without a trailing separator.
ByteText programDirectory();
// Whether files may be created in the program directory (a program that replaces our programs
// needs it).
bool programDirectoryWritable();
// Decides the run directory, creates it when it is the data folder and missing, makes it the
// current directory and returns it. When none can be had, a message box says why and nothing is
// returned: the program then ends without writing anything.
std::optional<ByteText> enterRunDirectory();
// Makes the program directory the current directory (for the updater, whose work lies there).
ByteText enterProgramDirectory();

}  // namespace lumora
