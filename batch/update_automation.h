#pragma once

// Test-only: lets the end-to-end test of the update path drive the real batch edition. When the
// environment variable of core/update_documents.h asks for it, the program answers its own
// message boxes (Cancel to the scan-report question, so nothing goes to a browser; OK to the
// rest), clicks the update window's button as soon as the window shows, closes the mode chooser
// (which ends the program) and ends by itself after a minute whatever happens. Without the
// variable nothing changes.

#include <QObject>
#include <memory>

#include "batch/program_state.h"

namespace lumora {

// Call before the program's start: it may point the profile at the test's update server. Keep
// the result for as long as the program runs; null when the environment does not ask for it.
std::unique_ptr<QObject> automateUpdateIfAsked(ProgramState& state);

}  // namespace lumora
