#pragma once

// What one harvest run works with: the run's settings as the main window held them when it
// started, the counters that live as long as the program, the engine's way to the network, and
// the windows as the engine sees them.

#include <functional>

#include "core/byte_text.h"
#include "core/library_layout.h"
#include "core/site_profile.h"
#include "harvest/novel_outcome.h"
#include "platform/http.h"
#include "platform/http_transfers.h"

namespace lumora {

// Milliseconds of every pause until the user sets another response time.
inline constexpr int kDefaultResponseDelay = 1;
// Transfers a harvest keeps in flight at most; 1 fetches strictly one after another.
inline constexpr int kDefaultMaxTransfers = 4;

struct HarvestCounters {
    int presentCount = 0;    // found present and not downloaded again
    int collectedCount = 0;  // downloaded and stored whole
    int failedCount = 0;     // went through the download path without a stored archive
};

// The windows as the engine sees them.
class HarvestView {
public:
    virtual ~HarvestView() = default;
    // The page box, which counts down during the listing fetch.
    virtual ByteText pageBoxText() const = 0;
    virtual void setPageBoxText(const ByteText& text) = 0;
    virtual void setProgressText(const ByteText& text) = 0;
    // Lets the windows breathe for ms milliseconds (nothing for 0 or less).
    virtual void pause(int ms) = 0;
    // Whether the user asked the run to stop. The engine looks at points where nothing is being
    // written (before each listing page and each novel's commit, after each wait) and ends the
    // run there: what was committed stays, and nothing of the rest is written.
    virtual bool stopRequested() const { return false; }
    // Each novel that the counters count, once committed and counted (before its progress text,
    // when it gets one); for views that list every novel's result.
    virtual void novelCommitted(const NovelOutcome&) {}
};

struct HarvestSettings {
    CategoryKind kind = CategoryKind::finished;
    Category category;                          // display name and listing URL prefix
    bool overwrite = true;                      // download ongoing novels again even when present
    int responseDelay = kDefaultResponseDelay;  // milliseconds of every pause
};

// How the engine waits for one of its transfers: plainly, or in the windows' way that keeps them
// painting while it blocks.
using TakeTransfer = std::function<HttpResponse(HttpTransfers&, HttpTransfers::Id)>;

struct HarvestNetwork {
    int maxTransfers = kDefaultMaxTransfers;
    TakeTransfer take = [](HttpTransfers& transfers, HttpTransfers::Id id) {
        return transfers.take(id);
    };
};

struct HarvestContext {
    SiteProfile profile;
    LibraryLayout layout;
    HarvestSettings settings;
    HarvestCounters& counters;  // lives as long as the program
    HarvestNetwork network;
};

}  // namespace lumora
