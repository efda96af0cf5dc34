#pragma once

// Finding a harvested novel's archive by its title.

#include "core/byte_text.h"
#include "core/library_layout.h"
#include "core/site_profile.h"

namespace lumora {

// The archive of the title that is really there (a file that is not empty and lies inside the
// library, links resolved, so that the browser will open it): the one the library index names,
// else the first found in the kind and category folders (finished, then ongoing, in table order),
// so that titles no index can hold, stale entries and entries that lead out of the library are
// still found. The empty path when there is none.
ByteText findTitleArchive(const LibraryLayout& layout, const SiteProfile& profile,
                          const ByteText& title);

}  // namespace lumora
