#pragma once

// The library folder (run directory) of lumora-harvest: the one given with --library, made
// absolute since the library index holds full paths, or the default of every program of ours.

#include <optional>
#include <string>

#include "core/byte_text.h"

namespace lumora {

struct LibraryFolder {
    std::optional<ByteText> runDirectory;  // created when missing
    std::string problem;                   // why there is none (UTF-8), naming the folder
};

// given: the --library value (native, UTF-8); empty for the default.
LibraryFolder libraryFolder(const std::string& given);

}  // namespace lumora
