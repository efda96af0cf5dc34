/*
 * Lets the end-to-end test drive the real updater. automateUpdaterIfAsked reads the automation
 * variable and may point the profile at the test's server. It returns a driver that answers
 * message boxes for as long as it lives. The driver polls the top-level windows until the visible
 * UpdaterWindow shows its button, then clicks it once. It exits with 1 if a failure box came up
 * during that click, and a one-minute timer ends the program with 3 whatever happens.
 */
#include "updater/updater_automation.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>

#include "core/update_documents.h"
#include "platform/desktop/message_box.h"
#include "updater/updater_window.h"

namespace lumora {

namespace {

constexpr int kPollMs = 50;
constexpr int kGiveUpMs = 60000;  // a test that went wrong leaves no program behind

class UpdaterDriver : public QObject {
public:
    UpdaterDriver()
        : answers_(test_hooks::answerMessageBoxes([this](const ByteText&, MessageStyle style) {
              // The failure messages have an OK button only; success asks a question.
              failed_ = failed_ || style == MessageStyle::ok;
              return Answer::ok;
          })) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* button = window->findChild<QPushButton*>(QString::fromUtf8("按钮1"));
                if (qobject_cast<UpdaterWindow*>(window) && window->isVisible() && button) {
                    poll->stop();  // one click: the test sees what that one update did
                    // The click runs the whole update, its message boxes included, before it
                    // returns, so failed_ is already set when it is read below; on success the
                    // window ends the program itself.
                    button->click();
                    if (failed_)
                        QCoreApplication::exit(1);
                    return;
                }
            }
        });
        poll->start(kPollMs);
        QTimer::singleShot(kGiveUpMs, this, [] { QCoreApplication::exit(3); });
    }

private:
    bool failed_ = false;
    ScopedValue<test_hooks::MessageBoxAnswerer> answers_;
};

}  // namespace

std::unique_ptr<QObject> automateUpdaterIfAsked(SiteProfile& profile) {
    const auto automation = parseUpdateAutomation(std::getenv(kAutomationVariable));
    if (!automation)
        return nullptr;
    if (!automation->siteAddress.empty())
        profile = SiteProfile(siteHostsAt(automation->siteAddress));
    return std::make_unique<UpdaterDriver>();
}

}  // namespace lumora
