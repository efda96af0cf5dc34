#pragma once

// What every window test uses: controls found by their designer names, waiting on the event
// loop, and recorders that answer message boxes and catch what would be handed to the desktop.

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/byte_text.h"
#include "platform/desktop/desktop_open.h"
#include "platform/desktop/message_box.h"

namespace lumora::fixture {

// A control of the window by its designer name; a failed expectation when there is none.
template <typename Control>
Control* control(const QWidget* window, const char* designerName) {
    auto* found = window->findChild<Control*>(QString::fromUtf8(designerName));
    EXPECT_NE(found, nullptr) << designerName;
    return found;
}

// Runs the event loop until the condition holds or ms milliseconds pass.
bool waitFor(const std::function<bool()>& condition, int ms = 5000);

struct AskedMessage {
    ByteText text;
    MessageStyle style;
};

// While it lives: every message box is recorded and answered from `answers` in order (OK once
// they run out), and everything handed to the desktop is recorded instead of opened or started.
class DesktopRecorders {
public:
    DesktopRecorders();

    std::vector<AskedMessage> asked;
    std::deque<Answer> answers;
    // Documents and programs as GBK native paths, web links as they were given.
    std::vector<ByteText> opened;
    std::vector<test_hooks::DesktopAction> actions;

private:
    ScopedValue<test_hooks::MessageBoxAnswerer> answerer_;
    ScopedValue<test_hooks::DesktopRecorder> recorder_;
};

// Removes every top-level window a test left behind.
void closeAllWindows();

// A key pressed and released as the window system delivers it: to the window that has the
// keyboard focus, whichever that is. False when no window has it.
bool pressKeyInFocusWindow(Qt::Key key);

}  // namespace lumora::fixture
