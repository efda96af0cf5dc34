#pragma once

// The fetches of the windows: a request blocks its caller as designed (no handler of ours runs
// until it ends), but the transfer runs on a worker thread while this thread goes on handling
// everything except user input, so the windows repaint. Input waits in the queue and is handled
// afterwards, in its original order. Without an application object both simply block.

#include "core/byte_text.h"
#include "platform/http.h"
#include "platform/http_transfers.h"

namespace lumora {

HttpResponse fetchBlocking(const ByteText& url);

// HttpTransfers::take for the windows: waits the same way until that transfer has ended. Call it
// on the thread of the application object.
HttpResponse takeBlocking(HttpTransfers& transfers, HttpTransfers::Id id);

}  // namespace lumora
