/*
 * Answers --version at any argument position by writing the program's name, a space and the
 * build's version as one line to standard output in a single call.
 */
#include "platform/program_version.h"

#include <cstdio>
#include <string>

#include "lumora_build_config.h"

namespace lumora {

const char* programVersion() {
    return build::kVersion;
}

bool printVersionIfAsked(int argc, char** argv, std::string_view programName) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            const std::string line = std::string(programName) + " " + programVersion() + "\n";
            std::fputs(line.c_str(), stdout);
            return true;
        }
    }
    return false;
}

}  // namespace lumora
