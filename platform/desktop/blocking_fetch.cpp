#include "platform/desktop/blocking_fetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include "platform/desktop/progress_fetch.h"

namespace lumora {

HttpResponse fetchBlocking(const ByteText& url) {
    return fetchBlockingWithProgress(url, {});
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
