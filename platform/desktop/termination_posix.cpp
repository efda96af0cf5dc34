#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <cstdlib>

#include "platform/cache_claim.h"
#include "platform/desktop/termination.h"

namespace lumora {

namespace {

// The handler only writes a byte: the rest runs on the application's thread.
int signalPipe[2] = {-1, -1};

extern "C" void noteTerminationRequest(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

void endNow(const ByteText& cacheDir) {
    // The main event loop only: a nested one (a modal question, a transfer's wait) belongs to a
    // handler that cannot be unwound from here.
    if (QThread::currentThread()->loopLevel() <= 1) {
        QApplication::closeAllWindows();
        // After the deletions the closes have queued: a window's going releases the cache.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return;
    }
    (void)releaseCache(cacheDir);
    std::_Exit(0);
}

}  // namespace

void endOnTerminationRequest(const ByteText& cacheDir) {
    if (signalPipe[0] < 0) {
        if (pipe(signalPipe) != 0)
            return;
        for (const int end : signalPipe)
            fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [cacheDir] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        endNow(cacheDir);
    });
    struct sigaction action = {};
    action.sa_handler = noteTerminationRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

}  // namespace lumora
