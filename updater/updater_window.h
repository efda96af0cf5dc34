#pragma once

// The updater's only window: one button that puts the newest batch edition over the one in the
// updater's own directory and offers to start it.

#include <QWidget>
#include <functional>
#include <optional>

#include "core/byte_text.h"
#include "core/site_profile.h"
#include "platform/signature_check.h"

class QPushButton;

namespace lumora {

class UpdaterWindow : public QWidget {
    Q_OBJECT
public:
    // runDirectory: the directory of the updater's file, where the batch edition lies.
    // trustedKey: the key the new build must be signed with (the build's own in the program).
    // endProgram ends the program with an exit code; tests record it.
    UpdaterWindow(ByteText runDirectory, SiteProfile profile, std::optional<PublicKey> trustedKey,
                  std::function<void(int)> endProgram);

    // "更新": downloads the batch edition and installs it when its signature holds. On success
    // asks whether to start it and ends the program; on any failure says so and waits for
    // another click.
    void updateBatchEdition();

private:
    ByteText runDirectory_;
    SiteProfile profile_;
    std::optional<PublicKey> trustedKey_;
    std::function<void(int)> endProgram_;
};

}  // namespace lumora
