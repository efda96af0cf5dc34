/*
 * Drives the real batch edition through its update path when the environment asks for it. A driver
 * object polls every 50 ms. It rejects the mode chooser whenever that is the active modal widget.
 * It clicks the update window's button once. It answers message boxes on its own, and it ends the
 * application with code 3 after a minute.
 */
#include "batch/update_automation.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "batch/mode_chooser.h"
#include "batch/update_window.h"
#include "core/update_documents.h"
#include "platform/desktop/message_box.h"

namespace lumora {

namespace {

constexpr int kPollMs = 50;
constexpr int kGiveUpMs = 60000;  // a test that went wrong leaves no program behind

class UpdateDriver : public QObject {
public:
    UpdateDriver()
        : answers_(test_hooks::answerMessageBoxes([](const ByteText&, MessageStyle style) {
              // Questions get Cancel and every other style gets OK, so the scan-report question
              // opens no browser while the confirmations go ahead.
              return style == MessageStyle::question ? Answer::cancel : Answer::ok;
          })) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &UpdateDriver::act);
        poll->start(kPollMs);
        // The timer is a child of the driver, so dropping the driver also drops the deadline.
        QTimer::singleShot(kGiveUpMs, this, [] { QCoreApplication::exit(3); });
    }

private:
    void act() {
        // This is checked before clicked_, so the chooser is still closed after the update click.
        if (auto* chooser = qobject_cast<ModeChooser*>(QApplication::activeModalWidget())) {
            chooser->reject();
            return;
        }
        // The poll keeps running after the click, and this flag keeps the button from being
        // clicked a second time.
        if (clicked_)
            return;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<UpdateWindow*>(window) && window->isVisible()) {
                // The button is found by the object name the update window gives it.
                if (auto* update = window->findChild<QPushButton*>(QString::fromUtf8("按钮1"))) {
                    clicked_ = true;  // the click runs the whole update, fetches included
                    update->click();
                    return;
                }
            }
        }
    }

    ScopedValue<test_hooks::MessageBoxAnswerer> answers_;
    bool clicked_ = false;
};

}  // namespace

std::unique_ptr<QObject> automateUpdateIfAsked(ProgramState& state) {
    const auto automation = parseUpdateAutomation(std::getenv(kAutomationVariable));
    if (!automation)
        return nullptr;
    // With an empty address the profile is left as it was.
    if (!automation->siteAddress.empty())
        state.profile = SiteProfile(siteHostsAt(automation->siteAddress));
    return std::make_unique<UpdateDriver>();
}

}  // namespace lumora
