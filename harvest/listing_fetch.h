#pragma once

#include "harvest/harvest_transfers.h"

namespace lumora {

// A listing page this short holds no novel list and ends the fetch.
inline constexpr int kShortListingPage = 3000;

// Fetches listing pages 1 to the page box's number into the cache, one after another, counting
// the page box down, and stops after the first short page. Returns the page count the run walks.
int fetchListing(const HarvestContext& run, HarvestView& view, HarvestTransfers& transfers);

// After a fetch of at least one page: whether listing page 1 could not be stored in the cache.
// Whatever the site answered, even nothing, leaves a cache file; only a cache that cannot be
// written (a full disk, "缓存" a file) leaves none.
bool listingCacheUnwritable(const HarvestContext& run, int pageCount);

}  // namespace lumora
