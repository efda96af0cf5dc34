/*
 * Turns a fetched listing page into what the single-book page show needs: the novel total cut from
 * before the total-pages marker, the page count from that total, the shown blocks' cover URLs, and
 * each block's record with its cover written. The kind's block limit feeds both the page count and
 * the number of blocks read. ShownPageCache remembers, for this program run only, which URL each
 * cache file came from. pageMove turns a navigation button and the page-box text into a page or a
 * refusal.
 */
#include "harvest/category_pages.h"

#include "core/gbk.h"
#include "harvest/cut_steps.h"
#include "platform/files.h"

namespace lumora {

int pageBlockLimit(CategoryKind kind) {
    return kind == CategoryKind::finished ? 20 : 12;
}

ByteText novelTotalText(const ByteText& pageText, const ByteText& totalPagesHead) {
    // The last occurrence's position is used as a byte count: the tail is the page's last p
    // bytes, not the text from position p.
    const int p = textFindLast(pageText, totalPagesHead, true);
    const ByteText tail = textRight(pageText, p);
    // head ends just before the first marker in the tail, and the total is whatever follows "总数："
    // in it.
    const ByteText head = textLeft(tail, textFind(tail, totalPagesHead, 1, true) - 1);
    return textAfter(head, gbk("总数："));
}

int pageCountOf(const ByteText& totalText, CategoryKind kind) {
    // Example: 245 finished novels give 245 / 20 = 12.25, so 12 pages; 130 ongoing novels give 130
    // / 12 ≈ 10.83, so 11.
    return toIntSaturated(roundNumber(toNumber(totalText) / pageBlockLimit(kind)));
}

CategoryCounts categoryCounts(const SiteProfile& profile, const ByteText& pageText,
                              CategoryKind kind) {
    CategoryCounts counts;
    counts.totalText = novelTotalText(pageText, profile.markers().totalPagesHead);
    counts.lastPage = pageCountOf(counts.totalText, kind);
    return counts;
}

ByteText novelTotalCaption(const ByteText& totalText) {
    return gbk("共计：") + totalText + gbk("本小说");
}

ByteText pageCountCaption(int lastPage) {
    return gbk("本类共：") + toText(lastPage) + gbk("页");
}

std::vector<ByteText> pageCoverUrls(const SiteProfile& profile, const ByteText& pageText,
                                    CategoryKind kind) {
    std::vector<ByteText> urls;
    // Each record from pageRecords gives its cover URL as it is, so the result has one entry per
    // record, in page order.
    for (const NovelRecord& record : pageRecords(profile, pageText, kind, pageBlockLimit(kind)))
        urls.push_back(record.coverUrl);
    return urls;
}

NovelRecord takeShownBlock(ListingParser& parser, const LibraryLayout& layout,
                           const ByteText& block, const HttpResponse& cover) {
    const NovelRecord novel = parser.extractNovel(block);
    const ByteText coverFile = layout.cover(novel.title);
    // A failed transfer or a title with no cover file leaves any existing cover as it was. A
    // failed write is ignored, and the record is returned all the same.
    if (cover.succeeded() && !coverFile.empty())
        (void)writeFile(coverFile, cover.body);
    return novel;
}

bool ShownPageCache::needsFetch(const ByteText& cacheFile, const ByteText& url) const {
    // A missing file always needs a fetch. A present file counts as fetched unless this run
    // recorded it from another URL, as for the other kind's category of the same name.
    if (!fileExists(cacheFile))
        return true;
    const auto from = fetchedFrom_.find(cacheFile.str());
    return from != fetchedFrom_.end() && from->second != url.str();
}

void ShownPageCache::fetched(const ByteText& cacheFile, const ByteText& url) {
    fetchedFrom_[cacheFile.str()] = url.str();
}

PageMove pageMove(PageButton button, const ByteText& pageBoxText, int lastPage) {
    const double x = toNumber(pageBoxText);
    PageMove move;
    switch (button) {
        case PageButton::first:
        case PageButton::previous:
            // A box of 1 or less refuses both buttons; from a box of 3, first gives 1 and previous
            // gives 2.
            if (!numberGreater(x, 1)) {
                move.refusal = gbk("这已经是第一页了");
                return move;
            }
            move.page = button == PageButton::first ? 1 : toIntSaturated(x - 1);
            move.writesPageBox = true;
            return move;
        case PageButton::next:
        case PageButton::last:
            // Only exact equality with the last page refuses, so a box beyond it still moves: with
            // lastPage 12, a box of 15 gives next 16 and last 12.
            if (numbersEqual(x, lastPage)) {
                move.refusal = gbk("这已经是最后一页了！");
                return move;
            }
            move.page = button == PageButton::last ? lastPage : toIntSaturated(x + 1);
            move.writesPageBox = true;
            return move;
        case PageButton::jump:
            // A jump never refuses and shows whatever the box reads, 0 for text that is no number.
            move.page = toIntSaturated(x);
            return move;
    }
    // Reached only with a value outside the enumerators: no refusal, page 0.
    return move;
}

}  // namespace lumora
