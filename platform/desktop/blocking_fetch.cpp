#include "platform/desktop/blocking_fetch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/desktop/progress_fetch.h"

namespace lumora {

HttpResponse fetchBlocking(const ByteText& url) {
    return fetchBlockingWithProgress(url, {});
}

HttpResponse fetchBlockingArchive(const ByteText& url) {
    return fetchBlockingWithProgress(url, {}, kProgressQuietMs, BodyKind::archive);
}

HttpResponse fetchCourtesy(const ByteText& url) {
    HttpLimits limits = defaultHttpLimits();
    limits.tries = 1;
    limits.connectTimeoutMs = std::min<long>(limits.connectTimeoutMs, kCourtesyLimitSeconds * 1000);
    // A server that accepts and then says nothing is ended by the low-speed limit; one that
    // trickles an answer of no announced length, by the time that length takes at the floor.
    limits.lowSpeedSeconds = std::min<long>(limits.lowSpeedSeconds, kCourtesyLimitSeconds);
    limits.page.unannouncedBytes = std::min<std::int64_t>(
        limits.page.unannouncedBytes, std::int64_t{kCourtesyLimitSeconds} * limits.lowSpeedBytes);
    return fetchBlockingWithLimits(url, limits);
}

HttpResponse takeBlocking(HttpTransfers& transfers, HttpTransfers::Id id) {
    if (QCoreApplication::instance() == nullptr || transfers.finished(id))
        return transfers.take(id);
    QEventLoop loop;
    {
        // Any transfer that ends wakes the loop; it sleeps again until this one has. The listener
        // is in place before the first look, so an end between the look and exec still wakes it.
        const HttpTransfers::Listener wake = transfers.onFinished(
            [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
        while (!transfers.finished(id))
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return transfers.take(id);
}

namespace {

// How often a wait looks whether the stop was asked for.
constexpr int kStopLookMs = 50;

// Whether receiver is the window `top`, one of its controls or its window-system window.
bool isWithin(QObject* receiver, const QWidget* top) {
    if (top == nullptr)
        return false;
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget == top || top->isAncestorOf(widget);
    if (auto* window = qobject_cast<QWindow*>(receiver))
        return window == top->windowHandle();
    return false;
}

// While it lives, holds back the user input of every window but one: each such event is kept as
// a copy and posted to its receiver again, in order, when the hold ends. A modal window opened
// during the hold (the question the attended window asks) takes its input at once: it is the
// window the user must answer, and while it is up no other window gets input anyway.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* attended)
        : attended_(attended), modalBefore_(QApplication::activeModalWidget()) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputHold() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (auto& [receiver, event] : held_) {
            if (receiver)
                QCoreApplication::postEvent(receiver, event.release());
        }
    }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const bool input =
            event->isInputEvent() || (event->type() == QEvent::Close && event->spontaneous());
        if (!input || isAttended(receiver))
            return false;
        held_.emplace_back(receiver, event->clone());
        return true;
    }

private:
    bool isAttended(QObject* receiver) const {
        if (isWithin(receiver, attended_))
            return true;
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal != modalBefore_)
            return isWithin(receiver, modal) ||
                   isWithin(receiver, QApplication::activePopupWidget());
        return false;
    }

    QPointer<QWidget> attended_;
    QPointer<QWidget> modalBefore_;
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};

}  // namespace

HttpResponse takeBlockingUnless(HttpTransfers& transfers, HttpTransfers::Id id, QWidget* attended,
                                const std::function<bool()>& stopAsked) {
    if (QCoreApplication::instance() == nullptr || transfers.finished(id))
        return stopAsked() ? HttpResponse() : transfers.take(id);
    if (stopAsked())
        return {};
    QEventLoop loop;
    {
        const InputHold hold(attended);
        const HttpTransfers::Listener wake = transfers.onFinished(
            [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
        // A question asked from the attended window runs inside this loop; the timer ends the
        // wait once its answer has asked for the stop.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&loop, &stopAsked] {
            if (stopAsked())
                loop.quit();
        });
        look.start(kStopLookMs);
        while (!transfers.finished(id) && !stopAsked())
            loop.exec(QEventLoop::AllEvents);
    }
    if (stopAsked())
        return {};
    return transfers.take(id);
}

}  // namespace lumora
