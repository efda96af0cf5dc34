#pragma once

// Whether a window's captions fit their controls: each caption's text, measured with its
// control's font, against the room that control gives its text.

#include <QWidget>
#include <string>
#include <vector>

namespace lumora::fixture {

// The controls of the window (hidden ones left out) whose caption does not fit, each described
// as "name: text (needs w x h, has w x h)" in UTF-8. A label that wraps may take more lines; every
// other caption must fit on one line.
std::vector<std::string> captionsThatDoNotFit(const QWidget* window);

}  // namespace lumora::fixture
