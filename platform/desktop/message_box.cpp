/*
 * Shows modal message boxes, or, while tests have installed an answerer, hands the text and style
 * to it instead. answerMessageBoxes sets the one shared answerer, messageBox checks it before any
 * widget exists, and configureMessageBox gives the box its buttons and icon.
 */
#include "platform/desktop/message_box.h"

#include <QMessageBox>

#include "core/gbk.h"
#include "platform/desktop/qt_text.h"

namespace lumora {

namespace {

// A function-local static, built on first use; while it is empty, real boxes are shown.
test_hooks::MessageBoxAnswerer& answerer() {
    static test_hooks::MessageBoxAnswerer instance;
    return instance;
}

}  // namespace

namespace test_hooks {
// The new answerer holds only while the returned guard lives.
ScopedValue<MessageBoxAnswerer> answerMessageBoxes(MessageBoxAnswerer newAnswerer) {
    return {answerer(), std::move(newAnswerer)};
}
}  // namespace test_hooks

void configureMessageBox(QMessageBox& box, MessageStyle style) {
    box.setWindowTitle(toQString(gbk("信息：")));
    // Only okCancel and question get Cancel, and Escape then presses it; the other styles have Ok
    // alone, so Escape presses Ok.
    const bool withCancel = style == MessageStyle::okCancel || style == MessageStyle::question;
    box.setStandardButtons(withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    switch (style) {
        case MessageStyle::question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageStyle::information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageStyle::ok:
        case MessageStyle::okCancel:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
}

Answer messageBox(const ByteText& text, MessageStyle style, QWidget* owner) {
    // The owner is ignored and no widget is built.
    if (answerer())
        return answerer()(text, style);

    QMessageBox box(owner);
    configureMessageBox(box, style);
    box.setText(toQString(text));
    // Application-modal whatever its owner: no window of the program takes input meanwhile.
    box.setWindowModality(Qt::ApplicationModal);
    // With the Ok-only styles even Escape returns ok.
    return box.exec() == QMessageBox::Ok ? Answer::ok : Answer::cancel;
}

}  // namespace lumora
