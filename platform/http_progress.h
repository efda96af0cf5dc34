#pragma once

// A GET that tells how far it has come, for a caller that shows a long transfer's progress. The
// request, its limits and its answer are exactly those of httpFetch. Never throws.

#include <cstdint>
#include <functional>

#include "core/byte_text.h"
#include "platform/http.h"

namespace lumora {

struct TransferProgress {
    std::int64_t received = 0;  // bytes of the body so far
    std::int64_t total = -1;    // the body's length as the server announced it; -1 when it did not

    friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

// Called on the thread that runs the transfer, as data arrives and about once a second while it
// waits. It must be quick; whatever it throws is swallowed.
using ProgressObserver = std::function<void(const TransferProgress&)>;

HttpResponse httpFetchObserved(const ByteText& url, const ProgressObserver& observe,
                               const HttpLimits& limits = defaultHttpLimits(),
                               BodyKind kind = BodyKind::page, const RequestExtras& extras = {});

}  // namespace lumora
