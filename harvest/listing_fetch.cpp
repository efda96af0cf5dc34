#include "harvest/listing_fetch.h"

#include "platform/files.h"

namespace lumora {

int fetchListing(const HarvestContext& run, HarvestView& view, HarvestTransfers& transfers) {
    const int pageCount = toIntSaturated(toNumber(view.pageBoxText()));
    for (int page = 1; page <= pageCount && !view.stopRequested(); ++page) {
        const ByteText url = SiteProfile::listingUrl(run.settings.category.listingPrefix, page);
        const ByteText cacheFile = run.layout.listingPage(run.settings.category.name, page);
        const HttpResponse response = transfers.fetch(url);
        if (view.stopRequested())
            break;  // the wait was cut short: nothing came to store
        // A page that cannot be cached reads as missing below and ends the fetch.
        (void)writeFile(cacheFile, response.body);
        view.setPageBoxText(toText(toNumber(view.pageBoxText()) - 1));
        if (fileSize(cacheFile) < kShortListingPage)
            break;
        view.pause(run.settings.responseDelay);
    }
    return pageCount;
}

bool listingCacheUnwritable(const HarvestContext& run, int pageCount) {
    return pageCount >= 1 && fileSize(run.layout.listingPage(run.settings.category.name, 1)) < 0;
}

}  // namespace lumora
