#pragma once

// What the programs hand to the desktop, in three operations that never stand in for one another:
// a document goes to the desktop's handler and is never executed, a web link goes to the
// desktop's handler for URLs, and a program is started only when it is one of our own. A page of
// the site or the library index can so never make the programs start anything.

#include <functional>
#include <string>

#include "core/byte_text.h"
#include "platform/scoped_value.h"

namespace lumora {

// Our programs, by their role.
enum class OurProgram { batchEdition, singleBookEdition, updater };

// Hands a regular file to the desktop's handler for its type. Refused (false) unless the file's
// real path, symbolic links resolved, lies inside the directory `within`; false too when the
// desktop has no program for the file's type (nothing is started then).
bool openDocument(const ByteText& path, const ByteText& within);

// Hands an http or https address to the desktop's handler; anything else is refused.
bool openWebLink(const ByteText& url);

// Starts one of our programs as a detached process, without arguments: its file in the run
// directory, where a portable folder holds our programs and the update puts the updater, or else
// beside the running program, where an installation puts them while the library lies elsewhere.
bool startProgram(OurProgram program, const ByteText& runDirectory);

namespace test_hooks {
enum class DesktopAction { document, webLink, program };
// Replaces the last step (the desktop's handler, the process start) while the guard lives: the
// recorder gets what would have been opened or started, as a native path or a URL.
using DesktopRecorder = std::function<void(DesktopAction action, const std::string& target)>;
ScopedValue<DesktopRecorder> recordDesktop(DesktopRecorder recorder);
}  // namespace test_hooks

}  // namespace lumora
