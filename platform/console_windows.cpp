// windows.h (through windows_file.h) comes before shellapi.h, which needs its macros.
#include "platform/windows_file.h"

#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/console.h"

namespace lumora {

namespace {

HANDLE consoleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

std::atomic<StopRequestHandler> stopHandler{nullptr};
// The system calls the handlers of each event on a thread of its own: one request is handled at
// a time, as on Linux, where the signals are blocked while their handler runs.
std::mutex handlerTurn;

UINT outputCodePageBefore = 0;

void restoreOutputCodePage() {
    if (outputCodePageBefore != 0)
        ::SetConsoleOutputCP(outputCodePageBefore);
}

void ask(StopRequestHandler handler, int signal) {
    const std::lock_guard turn(handlerTurn);
    handler(signal);
}

// Every request goes to the handler, also a second Ctrl+C: the handler decides whether it is the
// same request (a double press), one to wait out, or one that ends the program at once. Passed
// on to the system's handler instead, it would end the program at once with the run's files
// half-written and without its summary.
BOOL WINAPI onConsoleEvent(DWORD event) {
    const StopRequestHandler handler = stopHandler.load();
    if (handler == nullptr)
        return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
            ask(handler, SIGINT);
            return TRUE;
        case CTRL_BREAK_EVENT:
            ask(handler, SIGTERM);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            ask(handler, SIGTERM);
            // The system ends the program as soon as this returns: the run gets the moment it
            // needs to end at its next safe point (it looks every 50 ms), within the system's
            // five seconds.
            ::Sleep(4000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

bool isTerminal(std::FILE* stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(consoleOf(stream), &mode) != 0;
}

int terminalColumns(std::FILE* stream, int fallback) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(consoleOf(stream), &info))
        return fallback;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : fallback;
}

void prepareConsoleOutput() {
    if (outputCodePageBefore == 0) {
        outputCodePageBefore = ::GetConsoleOutputCP();
        if (outputCodePageBefore != 0)
            std::atexit(restoreOutputCodePage);
    }
    ::SetConsoleOutputCP(CP_UTF8);
    for (std::FILE* stream : {stdout, stderr}) {
        const HANDLE console = consoleOf(stream);
        DWORD mode = 0;
        if (::GetConsoleMode(console, &mode))
            ::SetConsoleMode(console,
                             mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(windows::utf8Text(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

void catchStopRequests(StopRequestHandler onStop) {
    stopHandler = onStop;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void endAtOnceBy(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    restoreOutputCodePage();
    std::_Exit(128 + signal);
}

}  // namespace lumora
