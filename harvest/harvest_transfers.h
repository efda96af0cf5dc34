#pragma once

#include "harvest/harvest_context.h"

namespace lumora {

// The transfers of one run with the run's way of waiting for them.
class HarvestTransfers {
public:
    explicit HarvestTransfers(const HarvestNetwork& network)
        : transfers_(network.maxTransfers), take_(network.take) {}

    HttpTransfers::Id start(const ByteText& url, BodyKind kind = BodyKind::page,
                            const RequestExtras& extras = {}) {
        return transfers_.start(url, kind, extras);
    }
    HttpResponse take(HttpTransfers::Id id) { return take_(transfers_, id); }
    void drop(HttpTransfers::Id id) { transfers_.drop(id); }
    // One request, waited for at once.
    HttpResponse fetch(const ByteText& url) { return take(start(url)); }

private:
    HttpTransfers transfers_;
    TakeTransfer take_;
};

}  // namespace lumora
