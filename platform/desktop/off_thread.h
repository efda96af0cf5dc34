#pragma once

// Work that takes its time, run off the window thread: the caller blocks as it does for a
// transfer (no handler of ours runs until the work ends), while the window thread goes on
// handling everything except user input, so the windows repaint, their timers fire and the
// window manager gets its answers. Input waits in the queue and is handled afterwards, in its
// original order. Called off the window thread, or without an application object, the work
// simply runs on the calling thread.

#include <functional>

namespace lumora {

void runOffWindowThread(const std::function<void()>& work);

// Has every archive reading (platform/archive.h) run through runOffWindowThread. The programs
// with windows call it once at start.
void readArchivesOffWindowThread();

}  // namespace lumora
