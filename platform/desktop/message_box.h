#pragma once

// Modal message boxes with the caption "信息：" over all of the program's windows.

#include <functional>

#include "core/byte_text.h"
#include "platform/message_styles.h"
#include "platform/scoped_value.h"

class QMessageBox;
class QWidget;

namespace lumora {

// The box belongs to owner when one is given: the window system keeps it above that window and
// centres it there. It is modal over all of the program's windows either way.
Answer messageBox(const ByteText& text, MessageStyle style, QWidget* owner = nullptr);

// The buttons, icon, default and escape button of a style.
void configureMessageBox(QMessageBox& box, MessageStyle style);

namespace test_hooks {
// Tests answer the boxes instead of a person: the answerer gets the text and style and returns
// the answer, until the guard goes.
using MessageBoxAnswerer = std::function<Answer(const ByteText& text, MessageStyle style)>;
ScopedValue<MessageBoxAnswerer> answerMessageBoxes(MessageBoxAnswerer answerer);
}  // namespace test_hooks

}  // namespace lumora
