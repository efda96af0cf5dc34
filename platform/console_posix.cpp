/*
 * Implements the console functions with POSIX calls: terminal checks use isatty and the TIOCGWINSZ
 * ioctl, arguments pass through unchanged, and stop requests share one sigaction handler that
 * endAtOnceBy later resets to the default action.
 */
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace lumora {

bool isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

int terminalColumns(std::FILE* stream, int fallback) {
    struct winsize size = {};
    // A width of zero counts as the terminal not saying, so the fallback is returned.
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return fallback;
}

void prepareConsoleOutput() {
    // A Linux terminal takes UTF-8 as it is.
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void catchStopRequests(StopRequestHandler onStop) {
    struct sigaction action = {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // Both signals stay blocked while the handler runs, so a second request waits until the first
    // returns.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void endAtOnceBy(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Inside a stop handler the signal is blocked by sa_mask, so the default action must be
    // restored and the signal unblocked, or raise would only leave it pending.
    sigaction(signal, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    std::raise(signal);
    // Not reached: the signal's default action ends the process.
    std::_Exit(128 + signal);
}

}  // namespace lumora
