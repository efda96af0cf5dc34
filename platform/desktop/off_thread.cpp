#include "platform/desktop/off_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <thread>

#include "platform/archive.h"

namespace lumora {

void runOffWindowThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
        // Queued: the loop lives on the window thread; a quit posted before exec runs still
        // ends the exec that follows, and the loop outlives the worker (joined below).
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

void readArchivesOffWindowThread() {
    setArchiveReadingRunner(&runOffWindowThread);
}

}  // namespace lumora
