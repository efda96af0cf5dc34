/*
 * Gives window tests a way to wait on a condition while the event loop runs, and recorders that
 * intercept message boxes and desktop hand-offs. The recorders hold their hooks only as long as
 * the object lives. Key presses go in through the window system, so they reach whichever window
 * has focus. Leftover windows are deleted at once.
 */
#include "tests/support/desktop_fixture.h"

#include <QApplication>
#include <QUrl>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

#include "core/gbk.h"
#include "platform/desktop/event_pump.h"

namespace lumora::fixture {

bool waitFor(const std::function<bool()>& condition, int ms) {
    // The loop pumps at most ms / 10 times. The last call still checks the condition, so a
    // condition that became true during the final pump counts, and with ms 0 it is checked once.
    for (int waited = 0; waited < ms && !condition(); waited += 10)
        pumpEvents(10);
    return condition();
}

DesktopRecorders::DesktopRecorders()
    : answerer_(test_hooks::answerMessageBoxes([this](const ByteText& text, MessageStyle style) {
          asked.push_back({text, style});
          // Once the scripted answers run out, every further message box is answered OK.
          if (answers.empty())
              return Answer::ok;
          const Answer answer = answers.front();
          answers.pop_front();
          return answer;
      })),
      recorder_(test_hooks::recordDesktop(
          [this](test_hooks::DesktopAction action, const std::string& target) {
              actions.push_back(action);
              std::string shown = target;
              if (action == test_hooks::DesktopAction::document)
                  shown = QUrl(QString::fromStdString(target)).toLocalFile().toStdString();
              if (action != test_hooks::DesktopAction::webLink)
                  shown = utf8ToGbk(shown).value_or(shown);
              opened.emplace_back(shown);
          })) {}

bool pressKeyInFocusWindow(Qt::Key key) {
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus == nullptr)
        return false;
    for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            focus, type, key, Qt::NoModifier);
    return true;
}

void closeAllWindows() {
    for (QWidget* w : QApplication::topLevelWidgets())
        w->deleteLater();
    // deleteLater only posts deletions, and sending the deferred deletes destroys the windows
    // before this returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace lumora::fixture
