#include "widgets/take_keyboard.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace lumora {

namespace {

class ActivateOnShow : public QObject {
public:
    explicit ActivateOnShow(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show) {
            activate();
            // Once more when the window system has mapped the window: a request made before
            // that may be refused.
            QTimer::singleShot(0, this, &ActivateOnShow::activate);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void activate() {
        if (!window_->isVisible())
            return;
        window_->raise();
        window_->activateWindow();
    }

    QWidget* window_;
};

}  // namespace

void takeKeyboardWhenShown(QWidget* window) {
    window->installEventFilter(new ActivateOnShow(window));
}

}  // namespace lumora
