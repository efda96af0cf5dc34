#pragma once

// lumora-harvest --export-epub: one novel of the library written as an EPUB book.

#include "core/byte_text.h"
#include "terminal/harvest_options.h"

namespace lumora {

// Finds the novel by its title (narrowed by --kind and --category when given), writes the book
// to --output or to the title and ".epub" in the current folder, prints what happened and
// returns the exit status.
int exportEpubBook(const HarvestOptions& options, const ByteText& runDirectory);

}  // namespace lumora
