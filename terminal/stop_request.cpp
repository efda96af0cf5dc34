#include "terminal/stop_request.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace lumora {

namespace {

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t ending = 0;
// When the first signal came (CLOCK_MONOTONIC), written by the handler only.
timespec firstSignalAt = {};

extern "C" void askForStop(int signal) {
    // Only async-signal-safe calls here: clock_gettime, signal, raise.
    if (stopSignal == 0) {
        clock_gettime(CLOCK_MONOTONIC, &firstSignalAt);
        stopSignal = signal;
        return;
    }
    if (ending != 0)
        return;
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - firstSignalAt.tv_sec < 1 ||
        (now.tv_sec - firstSignalAt.tv_sec == 1 && now.tv_nsec < firstSignalAt.tv_nsec)) {
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// How long a wait goes on before it looks for a stop again.
constexpr std::chrono::milliseconds kLookInterval(50);

}  // namespace

void catchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = askForStop;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void stopBegun() {
    ending = 1;
}

void endByStopSignal() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int signal = stopSignal != 0 ? static_cast<int>(stopSignal) : SIGINT;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    std::raise(signal);
    // Not reached: the signal's default action ends the process.
    std::_Exit(128 + signal);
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
