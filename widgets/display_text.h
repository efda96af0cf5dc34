#pragma once

#include <QString>

#include "core/byte_text.h"

namespace lumora {

// GBK text as a control shows it: the programs' texts break lines with CR LF, the widgets with
// LF alone.
QString displayText(const ByteText& text);

}  // namespace lumora
