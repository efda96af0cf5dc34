#include "updater/updater_window.h"

#include <QPushButton>
#include <utility>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "core/update_documents.h"
#include "platform/desktop/blocking_fetch.h"
#include "platform/desktop/desktop_open.h"
#include "platform/desktop/message_box.h"
#include "platform/program_install.h"
#include "widgets/designer.h"
#include "widgets/escape_closes.h"
#include "widgets/links.h"
#include "widgets/take_keyboard.h"
#include "widgets/update_refusal.h"

namespace lumora {

UpdaterWindow::UpdaterWindow(ByteText runDirectory, SiteProfile profile,
                             std::optional<PublicKey> trustedKey,
                             std::function<void(int)> endProgram)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      runDirectory_(std::move(runDirectory)),
      profile_(std::move(profile)),
      trustedKey_(trustedKey),
      endProgram_(std::move(endProgram)) {
    // No frame: the designed size is the client size. An empty title still names the window in
    // the task bar.
    setWindowTitle(QString());
    setFixedSize(71, 47);
    setDesignedFont(this);
    auto* update = placeControl<QPushButton>(this, "按钮1", {0, 0, 72, 48}, ui("更新"));
    connect(update, &QPushButton::clicked, this, &UpdaterWindow::updateBatchEdition);
    closeOnEscape(this);
    // Without a frame the window manager may not give it the focus: it takes it itself.
    takeKeyboardWhenShown(this);
    centreOnScreen(this);
}

void UpdaterWindow::updateBatchEdition() {
    const InstallResult result =
        installNamedProgram(fetchBlockingArchive, batchDocumentUrl(profile_),
                            LibraryLayout(runDirectory_).batchProgram(), trustedKey_);
    if (result == InstallResult::installed) {
        if (messageBox(gbk("程序更新成功，是否打开文件？"), MessageStyle::okCancel) == Answer::ok)
            startProgram(OurProgram::batchEdition, runDirectory_);
        endProgram_(0);
        return;
    }
    // Nothing was fetched, the download was no program, its signature did not hold, or it could
    // not be written: the old program is untouched in every case, and the user may try again.
    if (signatureRefused(result)) {
        messageBox(batchEditionRefusedMessage(result), MessageStyle::ok);
        return;
    }
    messageBox(gbk("程序更新失败，请关闭Lumora.exe，如若还不行，请联系QQ：") +
                   ByteText(links::kMaintainerNumber),
               MessageStyle::ok);
}

}  // namespace lumora
