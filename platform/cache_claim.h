#pragma once

// The cache directory is shared by every program of ours that runs from the same directory, and
// each deletes it when its main window goes. A program marks the cache as in use while it runs,
// so that the first to end does not pull the cached pages from under another.

#include "core/byte_text.h"

namespace lumora {

// Marks the cache as used by this program (creating the directory when it is missing). The mark
// is a hidden file that a deletion of the cache leaves alone, held locked while the program
// runs, so that a program that ended without releasing it no longer counts.
void claimCache(const ByteText& cacheDir);

// Drops this program's mark and deletes the cache with everything in it unless another program
// of ours that still runs has marked it. True when the cache is gone.
bool releaseCache(const ByteText& cacheDir);

}  // namespace lumora
