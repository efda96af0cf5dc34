#pragma once

// The site settings at a windowed program's start: read once, a refused or unreadable file said
// once in a message box, and the request limits set from the network settings for as long as
// the program runs.

#include "core/site_settings.h"
#include "platform/http.h"
#include "platform/scoped_value.h"

namespace lumora {

struct ProgramSite {
    SiteSettings settings;
    ScopedValue<HttpLimits> limits;  // the network settings in force until it goes
};

// Call it once the application object exists.
ProgramSite startProgramSite();

}  // namespace lumora
