#include "widgets/escape_closes.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace lumora {

namespace {

// Watches the window itself: a key the focused control does not take reaches the window, so a
// text box keeps its own keys and Esc still closes from anywhere.
class EscapeFilter : public QObject {
public:
    EscapeFilter(QWidget* window, std::function<void()> action)
        : QObject(window), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            action_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

}  // namespace

void closeOnEscape(QWidget* window) {
    closeOnEscape(window, [window] { window->close(); });
}

void closeOnEscape(QWidget* window, std::function<void()> action) {
    window->installEventFilter(new EscapeFilter(window, std::move(action)));
}

}  // namespace lumora
