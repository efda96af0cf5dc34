#pragma once

// The values the batch edition keeps for as long as it runs.

#include <functional>
#include <optional>

#include "core/byte_text.h"
#include "core/random_numbers.h"
#include "core/site_profile.h"
#include "harvest/harvest_context.h"
#include "platform/signature_check.h"

namespace lumora {

struct ProgramState {
    ByteText runDirectory;
    SiteProfile profile;
    // The key an update must be signed with: the build's; without one the program never updates.
    std::optional<PublicKey> updateKey = buildPublicKey();
    // Milliseconds of every pause; set by the main window's "确认".
    int responseDelay = kDefaultResponseDelay;
    int maxTransfers = kDefaultMaxTransfers;  // transfers a harvest keeps in flight
    HarvestCounters counters;                 // never reset while the program runs
    RandomNumbers random;                     // the title suggestions draw from it
    // Ends the program with an exit code; the program's start sets it, tests record it.
    std::function<void(int)> endProgram = [](int) {};
};

}  // namespace lumora
