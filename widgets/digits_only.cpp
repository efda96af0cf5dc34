/*
 * Swallows any key press whose text holds a printable character that is not a digit; editing keys
 * and text set by the program pass through.
 */
#include "widgets/digits_only.h"

#include <QKeyEvent>

namespace lumora {

bool DigitsOnly::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        for (const QChar c : text) {
            if (c.isPrint() && !c.isDigit())
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lumora
