#pragma once

// Ctrl+C for a harvest in a terminal. The engine has no way to be told to stop, but it calls
// back into its host at points where no file is being written: while it waits for a transfer
// and in its pauses. At such a point every novel before is committed whole and nothing of the
// novels after has been written, so the run can end there at once. The host says what ending
// means (release the cache, say how far the run came, end the process).

#include <functional>

#include "platform/http.h"
#include "platform/http_transfers.h"

namespace lumora {

// Makes SIGINT and SIGTERM ask for the stop (on Windows: Ctrl+C as SIGINT; Ctrl+Break and
// closing the console as SIGTERM). Signals within a second of the first (a double press, a
// signal sent to the program and to its process group) are the same request; a later one ends a
// program that has not come to its stop at once, as without the handler.
void catchStopSignals();
bool stopRequested();
// The signal that asked for the stop (SIGINT or SIGTERM); 0 while none did.
int stopSignalNumber();
// The stop has begun: further signals wait for endByStopSignal, so that what the program says
// on its way out is said whole, and once.
void stopBegun();
// Ends the process by the signal that asked for the stop, as the signal would have without the
// handler, so that the caller sees how it ended (a shell's $? is 128 + the signal). Standard
// output and error are flushed first.
[[noreturn]] void endByStopSignal();

// Where the run ends when a stop was asked for. It must not return.
using StopAction = std::function<void()>;

// HttpTransfers::take that keeps looking for a stop while it waits, and ends the run there.
HttpResponse takeUnlessStopped(HttpTransfers& transfers, HttpTransfers::Id id,
                               const StopAction& stop);

// Sleeps ms milliseconds (nothing for 0 or less), ending the run there on a stop, also one
// asked for before.
void pauseUnlessStopped(int ms, const StopAction& stop);

}  // namespace lumora
