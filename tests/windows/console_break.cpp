// console_break: starts a console program on a console shared with this one, waits until a file
// it writes holds a given text, then gives it Ctrl+C or Ctrl+Break the way the console does
// (GenerateConsoleCtrlEvent), and ends with the program's exit status.
//
// Usage: console_break EVENT READY_FILE READY_TEXT OUT_FILE ERR_FILE PROGRAM [ARG]...
//   EVENT: ctrl-c or ctrl-break, once; ctrl-c-twice or ctrl-break-twice, two events 30 ms
//   apart, as a quick double press gives them.
//   The program's standard output and error go to OUT_FILE and ERR_FILE; READY_TEXT (UTF-8) is
//   looked for in READY_FILE, usually one of the two.
//   Ctrl+C goes to every process on the console, as when a person presses it: the program runs
//   in this program's process group, and this program takes the event and runs on. Ctrl+Break goes
//   to the program's own process group, as another program stops a console program.
// Exit status: the program's, or one of these when the test could not be made:
//   201 wrong usage, or the program could not be started
//   202 the program ended, or 120 s passed, before READY_TEXT appeared
//   203 the console did not take the event (GenerateConsoleCtrlEvent failed); the program was
//       ended with TerminateProcess
//   204 the program did not end within 30 s of the event; it was ended with TerminateProcess
// Run without a console (as under Wine with its output in a pipe), it starts itself once more
// with a console of its own that has no window.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kUsage = 201;
constexpr DWORD kNeverReady = 202;
constexpr DWORD kNotDelivered = 203;
constexpr DWORD kDidNotEnd = 204;
constexpr wchar_t kOwnConsoleMark[] = L"--own-console";

void say(const std::string& message) {
    std::fprintf(stderr, "console_break: %s\n", message.c_str());
    std::fflush(stderr);
}

std::string number(DWORD value) {
    return std::to_string(value);
}

// The console gives Ctrl+C to this program too: taking it keeps this program running to report.
BOOL WINAPI keepRunningOnCtrlC(DWORD event) {
    return event == CTRL_C_EVENT;
}

bool hasConsole() {
    DWORD ids[1];
    return ::GetConsoleProcessList(ids, 1) != 0;
}

// A command line that CommandLineToArgvW splits back into the same arguments.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring commandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments)
        line += (line.empty() ? L"" : L" ") + quoted(argument);
    return line;
}

DWORD waitAndTell(HANDLE process, DWORD ms) {
    if (::WaitForSingleObject(process, ms) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD status = 0;
    ::GetExitCodeProcess(process, &status);
    return status;
}

DWORD endProcess(HANDLE process, DWORD status) {
    ::TerminateProcess(process, status);
    ::WaitForSingleObject(process, 10000);
    return status;
}

// Starts this program again with a console of its own (no window) and passes on its status.
DWORD againWithOwnConsole(const std::vector<std::wstring>& arguments) {
    std::vector<std::wstring> again = arguments;
    again.insert(again.begin() + 1, kOwnConsoleMark);
    std::wstring line = commandLine(again);
    // Its messages still come out here.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &process)) {
        const DWORD error = ::GetLastError();
        say("cannot start itself with a console (error " + number(error) + ")");
        return kUsage;
    }
    ::CloseHandle(process.hThread);
    const DWORD status = waitAndTell(process.hProcess, INFINITE);
    ::CloseHandle(process.hProcess);
    return status;
}

HANDLE inheritableFile(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string fileText(const std::wstring& path) {
    std::string text;
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    ::CloseHandle(file);
    return text;
}

std::string utf8(const std::wstring& text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(wide, wide + count);
    ::LocalFree(wide);

    const bool ownConsole = arguments.size() > 1 && arguments[1] == kOwnConsoleMark;
    if (ownConsole)
        arguments.erase(arguments.begin() + 1);
    const std::wstring kind = arguments.size() > 1 ? arguments[1] : L"";
    const bool twice = kind.ends_with(L"-twice");
    const std::wstring key = twice ? kind.substr(0, kind.size() - 6) : kind;
    if (arguments.size() < 7 || (key != L"ctrl-c" && key != L"ctrl-break")) {
        say("usage: console_break ctrl-c|ctrl-break[-twice] READY_FILE READY_TEXT OUT_FILE "
            "ERR_FILE PROGRAM [ARG]...");
        return kUsage;
    }
    if (!hasConsole()) {
        if (ownConsole) {
            say("has no console even when started with one of its own");
            return kUsage;
        }
        return static_cast<int>(againWithOwnConsole(arguments));
    }

    const bool ctrlC = key == L"ctrl-c";
    const std::wstring readyFile = arguments[2];
    const std::string readyText = utf8(arguments[3]);
    const HANDLE out = inheritableFile(arguments[4]);
    const HANDLE err = inheritableFile(arguments[5]);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        say("cannot write the output files (error " + number(error) + ")");
        return kUsage;
    }
    const std::vector<std::wstring> program(arguments.begin() + 6, arguments.end());
    std::wstring line = commandLine(program);

    if (ctrlC)
        ::SetConsoleCtrlHandler(keepRunningOnCtrlC, TRUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                          ctrlC ? 0 : CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                          &process)) {
        const DWORD error = ::GetLastError();
        say("cannot start the program (error " + number(error) + ")");
        return kUsage;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(out);
    ::CloseHandle(err);

    for (int waited = 0; fileText(readyFile).find(readyText) == std::string::npos; waited += 50) {
        const DWORD status = waitAndTell(process.hProcess, 50);
        if (status != STILL_ACTIVE) {
            say("the program ended with status " + number(status) + " before it was ready");
            return kNeverReady;
        }
        if (waited > 120000) {
            say("the program was not ready within 120 s");
            return static_cast<int>(endProcess(process.hProcess, kNeverReady));
        }
    }

    const DWORD event = ctrlC ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    for (int press = 0; press < (twice ? 2 : 1); ++press) {
        // Apart enough that the second does not merge with the first on its way (Wine gives each
        // as a Unix signal), close enough that the program is still running.
        if (press > 0)
            ::Sleep(30);
        if (::GenerateConsoleCtrlEvent(event, ctrlC ? 0 : process.dwProcessId))
            continue;
        const DWORD error = ::GetLastError();
        say(std::string("GenerateConsoleCtrlEvent(") +
            (ctrlC ? "CTRL_C_EVENT" : "CTRL_BREAK_EVENT") + ") failed with error " + number(error));
        return static_cast<int>(endProcess(process.hProcess, kNotDelivered));
    }
    DWORD status = waitAndTell(process.hProcess, 30000);
    if (status == STILL_ACTIVE) {
        say("the program did not end within 30 s of the event");
        status = endProcess(process.hProcess, kDidNotEnd);
    }
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
