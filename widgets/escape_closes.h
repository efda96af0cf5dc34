#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace lumora {

// Esc anywhere in the window runs its close action (by default: close the window).
void closeOnEscape(QWidget* window);
void closeOnEscape(QWidget* window, std::function<void()> action);

}  // namespace lumora
