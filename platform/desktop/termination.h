#pragma once

// A windowed program asked to end by the system (a desktop logging out, kill): it ends as after
// a normal close, so that nothing it leaves only while it runs (the page cache) stays behind.

#include "core/byte_text.h"

namespace lumora {

// Once the application object exists: from now on a termination request (SIGTERM, SIGHUP or
// SIGINT on Linux) closes every window and ends the event loop with 0, as a close by the user
// does. Asked while a question, a dialog or a transfer's wait is running, when the windows cannot
// close in order, the program releases its claim on the cache at cacheDir (deleting the cache
// unless another program of ours uses it) and ends at once with 0: every file of the library is
// written whole or not at all, so nothing is lost but the transfer under way.
void endOnTerminationRequest(const ByteText& cacheDir);

}  // namespace lumora
