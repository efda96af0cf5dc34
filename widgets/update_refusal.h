#pragma once

// The words both update windows use when a downloaded program is refused for its signature: what
// was wrong, so that the user knows the old program was kept on purpose.

#include "core/byte_text.h"
#include "platform/program_install.h"

namespace lumora {

// Why the install was refused, as a short clause; empty for a result that is no refusal of the
// signature.
ByteText signatureRefusalReason(InstallResult result);

// The batch edition's message when the updater it downloaded was refused.
ByteText updaterRefusedMessage(InstallResult result);
// The updater's message when the batch edition it downloaded was refused.
ByteText batchEditionRefusedMessage(InstallResult result);

}  // namespace lumora
