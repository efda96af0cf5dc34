#include "harvest/listing_fetch.h"

#include "platform/files.h"

namespace lumora {

int fetchListing(const HarvestContext& run, HarvestView& view, HarvestTransfers& transfers) {
    const int pageCount = toIntSaturated(toNumber(view.pageBoxText()));
    for (int page = 1; page <= pageCount; ++page) {
        const ByteText url = SiteProfile::listingUrl(run.settings.category.listingPrefix, page);
        const ByteText cacheFile = run.layout.listingPage(run.settings.category.name, page);
        // A page that cannot be cached reads as missing below and ends the fetch.
        (void)writeFile(cacheFile, transfers.fetch(url).body);
        view.setPageBoxText(toText(toNumber(view.pageBoxText()) - 1));
        if (fileSize(cacheFile) < kShortListingPage)
            break;
        view.pause(run.settings.responseDelay);
    }
    return pageCount;
}

}  // namespace lumora
