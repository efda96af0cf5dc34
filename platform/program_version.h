#pragma once

// --version for every program of ours: the program's name and the build's version on standard
// output, before anything else (a windowed program needs no display for it).

#include <string_view>

namespace lumora {

// The version of this build, such as "1.1.9.0".
const char* programVersion();

// Prints "<programName> <version>" and a line break on standard output when an argument is
// --version; whether it did (the program then ends with status 0).
bool printVersionIfAsked(int argc, char** argv, std::string_view programName);

}  // namespace lumora
