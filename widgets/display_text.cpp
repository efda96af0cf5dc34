/*
 * Converts the GBK bytes to a QString and turns each CR LF into LF.
 */
#include "widgets/display_text.h"

#include "platform/desktop/qt_text.h"

namespace lumora {

QString displayText(const ByteText& text) {
    return toQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace lumora
