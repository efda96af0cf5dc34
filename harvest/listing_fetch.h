#pragma once

#include <optional>

#include "harvest/harvest_transfers.h"

namespace lumora {

// A listing page this short holds no novel list and ends the fetch.
inline constexpr int kShortListingPage = 3000;

// Whether a listing page came from the site: whole, with a success status, and holding the
// head of the novel list. Anything else (no answer, an error page, another server's page) means
// that the site could not be reached.
bool listingPageCame(const HttpResponse& page, const SiteProfile& profile);

// Listing page 1 of the category when the site answers it as its own; nothing otherwise.
std::optional<ByteData> reachSite(const SiteProfile& profile, const Category& category,
                                  HarvestTransfers& transfers);

// The message for a site that could not be reached, naming its catalogue host.
ByteText unreachableMessage(const SiteProfile& profile);

// Fetches listing pages 1 to the page box's number into the cache, one after another, counting
// the page box down, and stops after the first short page. Returns the page count the run walks.
// A page 1 fetched already (by reachSite) is written as it came instead of being asked again.
int fetchListing(const HarvestContext& run, HarvestView& view, HarvestTransfers& transfers,
                 const std::optional<ByteData>& firstPage = std::nullopt);

// After a fetch of at least one page: whether listing page 1 could not be stored in the cache.
// Whatever the site answered, even nothing, leaves a cache file; only a cache that cannot be
// written (a full disk, "缓存" a file) leaves none.
bool listingCacheUnwritable(const HarvestContext& run, int pageCount);

}  // namespace lumora
