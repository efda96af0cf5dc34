#pragma once

// The single-book edition's pages of a category, without a window: the novel total and the page
// count a listing page gives, how many of its blocks are shown, what each block leaves behind,
// and the page each navigation button leads to from the number in the page box.

#include <map>
#include <string>
#include <vector>

#include "core/byte_text.h"
#include "core/library_layout.h"
#include "core/site_profile.h"
#include "harvest/listing_parser.h"
#include "platform/http.h"

namespace lumora {

// A page shows at most this many novels: the site lists 20 finished or 12 ongoing novels per
// page, and later blocks are never looked at.
int pageBlockLimit(CategoryKind kind);

// The novel total as the listing page writes it before the total-pages marker; the two searches
// for the marker are the only ones that ignore letter case. Empty when the marker is absent.
ByteText novelTotalText(const ByteText& pageText, const ByteText& totalPagesHead);

// The page count from a category's novel total: the quotient rounded half away from zero, not
// taken upwards (245 finished novels give 12 pages); a total that is no number gives 0, and a
// huge one saturates rather than wrapping around.
int pageCountOf(const ByteText& totalText, CategoryKind kind);

// What a page show learns about its category from one page.
struct CategoryCounts {
    ByteText totalText;  // the novel total exactly as cut, not reformatted
    int lastPage = 0;
};
CategoryCounts categoryCounts(const SiteProfile& profile, const ByteText& pageText,
                              CategoryKind kind);

// The two captions a page show writes: "共计：" total "本小说" and "本类共：" count "页".
ByteText novelTotalCaption(const ByteText& totalText);
ByteText pageCountCaption(int lastPage);

// The cover URLs the page's shown blocks ask for, in page order: one per novel up to the block
// limit, and the bare cover base URL of the empty block that ends a shorter page.
std::vector<ByteText> pageCoverUrls(const SiteProfile& profile, const ByteText& pageText,
                                    CategoryKind kind);

// One shown block: cuts it into a record (its title becoming the parser's current title, the
// block loop's stop signal) and writes the cover that came for it into the library's covers
// directory. Only a whole picture replaces the cover file, and a title that names no file writes
// none. The record makes a row of the list when its title is not empty.
NovelRecord takeShownBlock(ListingParser& parser, const LibraryLayout& layout,
                           const ByteText& block, const HttpResponse& cover);

// The listing pages fetched into the page cache while the program runs. A page is fetched once;
// but the cache file name holds no kind, so a file fetched for the other kind's category of the
// same name is no copy of the page asked for, and is fetched again.
class ShownPageCache {
public:
    // Whether the page at url must be fetched into cacheFile: the file is missing, or this
    // program last fetched it from another URL.
    bool needsFetch(const ByteText& cacheFile, const ByteText& url) const;
    // cacheFile now holds the page at url.
    void fetched(const ByteText& cacheFile, const ByteText& url);

private:
    std::map<std::string, std::string> fetchedFrom_;
};

enum class PageButton { first, previous, next, last, jump };

// Where a button leads. The buttons go by the page box, not by the page shown, and check no
// range: a number typed without a jump is their base, and page 0, negative pages and pages beyond
// the last are shown as they are. A text that is no number reads as 0.
struct PageMove {
    ByteText refusal;  // the message shown instead of a move; empty when the button moves
    int page = 0;      // the page to show
    // Whether the page box then reads the page's number; a jump keeps the text the user typed.
    bool writesPageBox = false;
};
PageMove pageMove(PageButton button, const ByteText& pageBoxText, int lastPage);

}  // namespace lumora
