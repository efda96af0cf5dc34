#pragma once

// lumora-harvest --check: every archive of the library (or of --kind, --category) is read to its
// end; those that are not whole are printed with the reason.

#include <cstdio>

#include "core/byte_text.h"
#include "terminal/harvest_options.h"

namespace lumora {

// Prints to out (a progress bar on a terminal; with --json, out gets the JSON lines and the rest
// goes to standard error) and returns kExitStored when every archive is
// whole, kExitBrokenArchives when one is not, kExitUsage for an unknown category.
int checkLibrary(const HarvestOptions& options, const ByteText& runDirectory, std::FILE* out,
                 bool isTerminal);

}  // namespace lumora
