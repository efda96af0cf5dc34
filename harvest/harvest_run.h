#pragma once

#include <optional>
#include <vector>

#include "harvest/harvest_context.h"
#include "platform/message_styles.h"

namespace lumora {

// Creates the cache and library tree; directories that exist already are left as they are.
// Temporary files that interrupted writes of ours left in the library are removed.
void setUpLibrary(const LibraryLayout& layout, const SiteProfile& profile);

// One category's harvest up to its summary: fetches the listing pages, pauses, then walks every
// cached page from 1 to the page count, harvesting each novel. Returns the page count read from
// the page box. A stop the view asks for ends it early (see HarvestView::stopRequested). A page 1
// that reachSite fetched already is not asked again.
int harvestCategory(HarvestContext& run, HarvestView& view,
                    const std::optional<ByteData>& firstPage = std::nullopt);

// The page numbers from 1 to pageCount that have a cache file in the category, in order: only
// they hold novels, however large the page count.
std::vector<int> cachedPages(const LibraryLayout& layout, const ByteText& category, int pageCount);

// The end-of-run question; a run the user stopped says "已中断" in place of "采集完成".
ByteText summaryMessage(const HarvestCounters& counters, bool interrupted = false);

// The question of the windows when the user closes the progress window during a run.
ByteText stopQuestion();

// What the windows and the terminal say when listing page 1 could not be stored in the cache.
ByteText cacheUnwritableMessage();

// The windows a whole run goes through, as the engine sees them.
class HarvestWindows : public HarvestView {
public:
    virtual void hideMainWindow() = 0;
    virtual void showProgressWindow() = 0;
    // A modal message box.
    virtual Answer ask(const ByteText& text, MessageStyle style) = 0;
    virtual void endProgram(int exitCode) = 0;
    // OK on the summary: the library browser takes over from the run's windows.
    virtual void handOverToLibraryBrowser() = 0;
};

enum class RunEnd { noCategory, unreachable, cancelled, handedOver };

// The harvest button: refuses a run without a category; makes sure the site answers listing
// page 1 as its own, and otherwise says so and leaves everything as it was (no folder is made);
// sets up the library, harvests the category with the progress window showing, and ends with the
// summary question.
RunEnd runHarvest(HarvestContext& run, HarvestWindows& windows);

}  // namespace lumora
