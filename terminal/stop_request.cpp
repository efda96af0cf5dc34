#include "terminal/stop_request.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/console.h"

namespace lumora {

namespace {

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t ending = 0;
// When the first request came, on the steady clock; written by the handler only.
std::atomic<std::int64_t> firstRequestAt{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

extern "C" void askForStop(int signal) {
    // Only what a signal handler may do: the steady clock, lock-free atomics, ending the program.
    if (stopSignal == 0) {
        firstRequestAt = steadyNanoseconds();
        stopSignal = signal;
        return;
    }
    if (ending != 0)
        return;
    // Requests within a second of the first are the same request.
    if (steadyNanoseconds() - firstRequestAt.load() < 1'000'000'000)
        return;
    endAtOnceBy(signal);
}

// How long a wait goes on before it looks for a stop again.
constexpr std::chrono::milliseconds kLookInterval(50);

}  // namespace

void catchStopSignals() {
    catchStopRequests(askForStop);
}

void stopBegun() {
    ending = 1;
}

void endByStopSignal() {
    endAtOnceBy(stopSignal != 0 ? static_cast<int>(stopSignal) : SIGINT);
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
