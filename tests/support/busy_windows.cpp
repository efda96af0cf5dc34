/*
 * Sets up a widget that counts its paints and is repainted every 20 ms, next to a button whose
 * clicks append "click" to `order`. `clickLater` feeds a press and a release into the window
 * system's queue, so the click reaches the button only when something runs the event loop. The
 * constructor shows both windows and pumps events before it starts the repaint timer.
 */
#include "tests/support/busy_windows.h"

#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

#include "platform/desktop/event_pump.h"

namespace lumora::fixture {

class BusyWindows::CountingWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// painted_ has no parent, so the fixture owns it and deletes it in the destructor; the button and
// timer are plain members.
BusyWindows::BusyWindows() : painted_(new CountingWidget), button_(QStringLiteral("x")) {
    painted_->resize(100, 100);
    painted_->show();
    button_.resize(80, 30);
    button_.move(200, 0);
    button_.show();
    QObject::connect(&button_, &QPushButton::clicked, [this] { order.push_back("click"); });
    QObject::connect(&repaint_, &QTimer::timeout, [this] { painted_->update(); });
    pumpEvents(50);  // both windows exist on the platform before anything is measured
    repaint_.start(20);
}

BusyWindows::~BusyWindows() {
    delete painted_;
}

int BusyWindows::paints() const {
    return painted_->paints;
}

void BusyWindows::stopRepainting() {
    repaint_.stop();
}

void BusyWindows::clickLater(int ms) {
    QTimer::singleShot(ms, &button_, [this] {
        QWindow* window = button_.windowHandle();
        const QPointF at(10, 10);
        // AsynchronousDelivery only queues the press and release, so a blocking wait decides
        // whether and when the button sees them.
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
            QEvent::MouseButtonPress);
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, at, window->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
            QEvent::MouseButtonRelease);
    });
}

}  // namespace lumora::fixture
