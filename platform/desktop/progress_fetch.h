#pragma once

// fetchBlocking for a transfer that may take long: it blocks its caller the same way (the
// transfer runs on a worker thread while this thread handles everything except user input, so
// the windows repaint and input waits), and tells the caller how far it has come, so that a
// window can show progress instead of looking hung.

#include <functional>

#include "core/byte_text.h"
#include "platform/http.h"
#include "platform/http_progress.h"

namespace lumora {

// How long a transfer runs before its progress is first reported: a quick one never is.
inline constexpr int kProgressQuietMs = 500;

// Called on the caller's thread, from inside the wait: it may update and show widgets, but must
// not start a wait or a modal window of its own.
using ProgressReport = std::function<void(const TransferProgress&)>;

// Once the transfer has run for quietMs, report gets the progress so far, and again whenever it
// has changed, about ten times a second, until the transfer ends. Without an application object
// the fetch simply blocks and never reports; an empty report is never called.
HttpResponse fetchBlockingWithProgress(const ByteText& url, const ProgressReport& report,
                                       int quietMs = kProgressQuietMs,
                                       BodyKind kind = BodyKind::page);

// The same with limits of the caller's own instead of the defaults, and no report.
HttpResponse fetchBlockingWithLimits(const ByteText& url, const HttpLimits& limits,
                                     BodyKind kind = BodyKind::page);

}  // namespace lumora
