#include "harvest/listing_fetch.h"

#include <utility>

#include "core/gbk.h"
#include "platform/files.h"

namespace lumora {

bool listingPageCame(const HttpResponse& page, const SiteProfile& profile) {
    return page.succeeded() && textFind(textOf(page.body), profile.markers().listHead) > 0;
}

std::optional<ByteData> reachSite(const SiteProfile& profile, const Category& category,
                                  HarvestTransfers& transfers) {
    HttpResponse page = transfers.fetch(SiteProfile::listingUrl(category.listingPrefix, 1));
    if (!listingPageCame(page, profile))
        return std::nullopt;
    return std::move(page.body);
}

ByteText unreachableMessage(const SiteProfile& profile) {
    ByteText host = profile.catalogueBase();
    for (const char* scheme : {"http://", "https://"}) {
        const ByteText prefix(scheme);
        if (textLeft(host, textLength(prefix)) == prefix)
            host = textRight(host, textLength(host) - textLength(prefix));
    }
    return gbk("无法连接网站：") + host;
}

int fetchListing(const HarvestContext& run, HarvestView& view, HarvestTransfers& transfers,
                 const std::optional<ByteData>& firstPage) {
    const int pageCount = toIntSaturated(toNumber(view.pageBoxText()));
    for (int page = 1; page <= pageCount && !view.stopRequested(); ++page) {
        const ByteText url = SiteProfile::listingUrl(run.settings.category.listingPrefix, page);
        const ByteText cacheFile = run.layout.listingPage(run.settings.category.name, page);
        // Page 1 came already when the site's reach was tried.
        const ByteData body = page == 1 && firstPage ? *firstPage : transfers.fetch(url).body;
        if (view.stopRequested())
            break;  // the wait was cut short: nothing came to store
        // A page that cannot be cached reads as missing below and ends the fetch.
        (void)writeFile(cacheFile, body);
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
