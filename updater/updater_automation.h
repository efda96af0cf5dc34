#pragma once

// Test-only: lets the end-to-end test of the update path drive the real updater. When the
// environment variable of core/update_documents.h asks for it, the program answers its message
// boxes with OK, clicks "更新" once the window shows, ends with exit code 1 when the update
// failed (the window would wait for another click), and ends by itself after a minute whatever
// happens. Without the variable nothing changes.

#include <QObject>
#include <memory>

#include "core/site_profile.h"

namespace lumora {

// Call before the window is made: it may point the profile at the test's update server. Keep the
// result for as long as the program runs; null when the environment does not ask for it.
std::unique_ptr<QObject> automateUpdaterIfAsked(SiteProfile& profile);

}  // namespace lumora
