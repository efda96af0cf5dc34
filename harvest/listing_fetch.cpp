#include "harvest/listing_fetch.h"

#include <map>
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
    const ByteText& prefix = run.settings.category.listingPrefix;
    // With several transfers the pages after the one being stored are asked for already, as
    // many as there are transfers; with one, page after page. The pages asked for beyond a short
    // page are dropped unanswered, as if never asked for.
    const int ahead = run.network.maxTransfers > 1 ? run.network.maxTransfers : 0;
    std::map<int, HttpTransfers::Id> asked;
    int lastAsked = firstPage ? 1 : 0;  // page 1 came already when the site's reach was tried
    for (int page = 1; page <= pageCount && !view.stopRequested(); ++page) {
        while (lastAsked < pageCount && lastAsked < page + ahead) {
            ++lastAsked;
            asked[lastAsked] = transfers.start(SiteProfile::listingUrl(prefix, lastAsked));
        }
        ByteData body;
        if (page == 1 && firstPage) {
            body = *firstPage;
        } else {
            body = transfers.take(asked[page]).body;
            asked.erase(page);
        }
        if (view.stopRequested())
            break;  // the wait was cut short: nothing came to store
        const ByteText cacheFile = run.layout.listingPage(run.settings.category.name, page);
        // A page that cannot be cached reads as missing below and ends the fetch.
        (void)writeFile(cacheFile, body);
        view.setPageBoxText(toText(toNumber(view.pageBoxText()) - 1));
        if (fileSize(cacheFile) < kShortListingPage)
            break;
        view.pause(run.settings.responseDelay);
    }
    for (const auto& [page, id] : asked)
        transfers.drop(id);
    return pageCount;
}

bool listingCacheUnwritable(const HarvestContext& run, int pageCount) {
    return pageCount >= 1 && fileSize(run.layout.listingPage(run.settings.category.name, 1)) < 0;
}

}  // namespace lumora
