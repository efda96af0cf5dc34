#pragma once

// The fetches of the windows: a request blocks its caller as designed (no handler of ours runs
// until it ends), but the transfer runs on a worker thread while this thread goes on handling
// everything except user input, so the windows repaint. Input waits in the queue and is handled
// afterwards, in its original order. Without an application object both simply block.

#include <functional>

#include "core/byte_text.h"
#include "platform/http.h"
#include "platform/http_transfers.h"

class QWidget;

namespace lumora {

// A page, cover or document.
HttpResponse fetchBlocking(const ByteText& url);
// An archive or a program file: the archive kind's cap and time bound.
HttpResponse fetchBlockingArchive(const ByteText& url);
// A small document the program can do without (the newest version's number): one try, and the
// whole request ends within about kCourtesyLimitSeconds, so that a server that does not answer
// never holds up the start for long.
inline constexpr int kCourtesyLimitSeconds = 2;
HttpResponse fetchCourtesy(const ByteText& url);

// HttpTransfers::take for the windows: waits the same way until that transfer has ended. Call it
// on the thread of the application object.
HttpResponse takeBlocking(HttpTransfers& transfers, HttpTransfers::Id id);

// takeBlocking for a wait the user may cut short from one window. The input of `attended` (the
// window and everything in it: its close box, its keys) is handled during the wait, so that its
// handlers can ask for the stop, and so is the input of a modal box opened during the wait (the
// question those handlers ask); the input of every other window waits, as in takeBlocking, and
// is handled after the wait in its original order. The wait ends as soon as stopAsked() is true,
// with an empty response; the transfer goes on until its owner ends it.
HttpResponse takeBlockingUnless(HttpTransfers& transfers, HttpTransfers::Id id, QWidget* attended,
                                const std::function<bool()>& stopAsked);

}  // namespace lumora
