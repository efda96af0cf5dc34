#pragma once

// Offers the newest build when the update server has one; its going opens the mode chooser.

#include <QWidget>
#include <functional>

#include "batch/program_state.h"
#include "core/update_documents.h"

class QLineEdit;

namespace lumora {

class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    // Runs checkForUpdate before it returns: the window is then shown, or on its way out.
    explicit UpdateWindow(ProgramState& state);

    // The one place the batch edition asks the update server; without a newer version the window
    // goes unseen and the mode chooser follows.
    void checkForUpdate();
    // Puts the newest updater beside the program and hands over to it; when that fails the user
    // is told, and the mode chooser follows as on "退出".
    void startUpdater();

private:
    ProgramState& state_;
    QLineEdit* ownVersionBox_;
    QLineEdit* newestVersionBox_;
};

}  // namespace lumora
