#include "terminal/stop_request.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/console.h"

namespace lumora {

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void askForStop(int signal) {
    stopSignal = signal;
}

// How long a wait goes on before it looks for a stop again.
constexpr std::chrono::milliseconds kLookInterval(50);

}  // namespace

void catchStopSignals() {
    catchStopRequests(askForStop);
}

bool stopRequested() {
    return stopSignal != 0;
}

int stopSignalNumber() {
    return stopSignal;
}

HttpResponse takeUnlessStopped(HttpTransfers& transfers, HttpTransfers::Id id,
                               const StopAction& stop) {
    if (stopRequested())
        stop();
    if (transfers.finished(id))
        return transfers.take(id);
    std::mutex mutex;
    std::condition_variable ended;
    bool woken = false;
    {
        // In place before the first look, so that an end between the look and the wait wakes it.
        const HttpTransfers::Listener wake = transfers.onFinished([&] {
            {
                const std::lock_guard lock(mutex);
                woken = true;
            }
            ended.notify_one();
        });
        while (!transfers.finished(id)) {
            if (stopRequested())
                stop();
            std::unique_lock lock(mutex);
            ended.wait_for(lock, kLookInterval, [&] { return woken; });
            woken = false;
        }
    }
    return transfers.take(id);
}

void pauseUnlessStopped(int ms, const StopAction& stop) {
    if (stopRequested())
        stop();
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kLookInterval, until - std::chrono::steady_clock::now()));
        if (stopRequested())
            stop();
    }
}

}  // namespace lumora
