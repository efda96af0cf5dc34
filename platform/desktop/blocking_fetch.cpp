#include "platform/desktop/blocking_fetch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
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

// While it lives, holds back the user input of every window but one: each such event is kept as
// a copy and posted to its receiver again, in order, when the hold ends.
class InputHold : public QObject {
public:
    explicit InputHold(QWidget* attended) : attended_(attended) {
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
        if (!attended_)
            return false;
        if (auto* widget = qobject_cast<QWidget*>(receiver))
            return widget == attended_ || attended_->isAncestorOf(widget);
        if (auto* window = qobject_cast<QWindow*>(receiver))
            return window == attended_->windowHandle();
        return false;
    }

    QPointer<QWidget> attended_;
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
