#include "platform/desktop/blocking_fetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <thread>

#include "platform/http.h"

namespace lumora {

HttpResponse fetchBlocking(const ByteText& url) {
    // The defaults are read on the caller's thread, never by the worker.
    const HttpLimits limits = defaultHttpLimits();
    if (QCoreApplication::instance() == nullptr)
        return httpFetch(url, limits);
    QEventLoop loop;
    HttpResponse response;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        response = httpFetch(url, limits);
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return response;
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

}  // namespace lumora
