#pragma once

// The styles and answers of the programs' message boxes, shared by the engine and the windows.
// The numbers are the styles' designed codes.

namespace lumora {

enum class MessageStyle {
    ok = 0,            // an OK button
    okCancel = 1,      // OK and Cancel
    question = 33,     // OK and Cancel with the question icon
    information = 64,  // an OK button with the information icon
};

// Closing a box counts as Cancel.
enum class Answer { ok, cancel };

}  // namespace lumora
