#include "platform/desktop/progress_fetch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <thread>

namespace lumora {

namespace {

constexpr int kReportIntervalMs = 100;

HttpResponse fetchInBackground(const ByteText& url, const HttpLimits& limits,
                               const ProgressReport& report, int quietMs, BodyKind kind) {
    if (QCoreApplication::instance() == nullptr)
        return httpFetch(url, limits, kind);

    // The worker only stores the latest figures; this thread reads them on its own timer, so the
    // report never runs on the worker and never floods the event queue.
    std::atomic<std::int64_t> received = 0;
    std::atomic<std::int64_t> total = -1;
    QEventLoop loop;
    HttpResponse response;
    std::atomic<bool> done = false;
    ProgressObserver observe;
    if (report) {
        observe = [&](const TransferProgress& progress) {
            total = progress.total;
            received = progress.received;
        };
    }
    std::thread worker([&] {
        response = httpFetchObserved(url, observe, limits, kind);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QElapsedTimer running;
    running.start();
    bool reported = false;
    TransferProgress last;
    QTimer ticker;
    ticker.setInterval(kReportIntervalMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (done || running.elapsed() < quietMs)
            return;
        const TransferProgress now{received, total};
        if (reported && now == last)
            return;
        reported = true;
        last = now;
        report(now);
    });
    if (report)
        ticker.start();
    while (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    ticker.stop();
    worker.join();
    return response;
}

}  // namespace

HttpResponse fetchBlockingWithProgress(const ByteText& url, const ProgressReport& report,
                                       int quietMs, BodyKind kind) {
    // The defaults are read on the caller's thread, never by the worker.
    return fetchInBackground(url, defaultHttpLimits(), report, quietMs, kind);
}

HttpResponse fetchBlockingWithLimits(const ByteText& url, const HttpLimits& limits, BodyKind kind) {
    return fetchInBackground(url, limits, {}, kProgressQuietMs, kind);
}

}  // namespace lumora
