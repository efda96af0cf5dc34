#pragma once

// The save-file dialog: where the user names the file that a download is written to. Tests
// answer it instead of a person, as they answer the message boxes.

#include <functional>

#include "core/byte_text.h"
#include "platform/scoped_value.h"

class QWidget;

namespace lumora {

struct SaveDialogSettings {
    ByteText directory;           // where the dialog opens
    ByteText fileName;            // the name it proposes
    ByteText typeEntry;           // its one file-type entry, as shown; lists "*." defaultExtension
    ByteText defaultExtension;    // without the dot; given to a confirmed name that has none
    bool overwritePrompt = true;  // asks before an existing file is chosen
    bool createPrompt = true;     // asks before a file that does not exist yet is chosen

    friend bool operator==(const SaveDialogSettings&, const SaveDialogSettings&) = default;
};

// Shows the dialog modally over owner and returns the full path of the chosen file, with the
// default extension added when the chosen name has none; the empty text when it was cancelled.
ByteText askSaveFileName(const SaveDialogSettings& settings, QWidget* owner = nullptr);

// The path with "." extension added unless its last name ends with it already (in any case): the
// file type gives the suffix, whatever dots the name holds ("a.txt" becomes "a.txt.rar"; "a."
// becomes "a.rar").
ByteText withDefaultExtension(const ByteText& path, const ByteText& extension);

namespace test_hooks {
// Tests answer the dialog instead of a person: the answerer gets the settings and returns the
// path the user would confirm (the empty text for Cancel), until the guard goes. The default
// extension is added to it as to a name typed into the dialog.
using SaveDialogAnswerer = std::function<ByteText(const SaveDialogSettings& settings)>;
ScopedValue<SaveDialogAnswerer> answerSaveDialogs(SaveDialogAnswerer answerer);
}  // namespace test_hooks

}  // namespace lumora
