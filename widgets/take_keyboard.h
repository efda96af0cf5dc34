#pragma once

class QWidget;

namespace lumora {

// Each time the window is shown it is raised and made the active window, so that the keyboard
// (Esc among its keys) goes to it: a window manager may leave a new window, and a frameless one
// in particular, without the focus, and without a window manager the focus stays wherever it was.
void takeKeyboardWhenShown(QWidget* window);

}  // namespace lumora
