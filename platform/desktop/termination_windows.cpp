#include "platform/desktop/termination.h"

namespace lumora {

// Windows asks a windowed program to end by closing its windows (WM_CLOSE, WM_ENDSESSION), which
// Qt delivers as close events: the normal close already runs.
void endOnTerminationRequest(const ByteText&) {}

}  // namespace lumora
