#pragma once

// What a command-line program of ours needs of its console: whether a stream is a terminal and
// how wide, output that shows UTF-8 as the characters it encodes, the arguments as UTF-8, and the
// requests to stop (Ctrl+C and the like).

#include <cstdio>
#include <string>
#include <vector>

namespace lumora {

// Whether the stream writes to a terminal (a console window on Windows), where a line can be
// redrawn in place.
bool isTerminal(std::FILE* stream);

// The columns of the terminal the stream writes to; fallback when it is none or does not say.
int terminalColumns(std::FILE* stream, int fallback = 80);

// Makes the console show our UTF-8 output as the characters it encodes and understand the
// escape sequences that redraw a line. On Windows the console's output code page becomes UTF-8
// (the one it had comes back when the program ends); nothing is needed on Linux.
void prepareConsoleOutput();

// The program's arguments as UTF-8: on Windows read from the wide command line, so that a name
// the ANSI code page cannot hold arrives whole.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Called for every request to stop, with SIGINT for Ctrl+C and SIGTERM for a request to end:
// SIGTERM on Linux; Ctrl+Break (what another program sends to stop a console program) and
// closing the console window on Windows. The handler decides itself what a later request does,
// one request at a time. It runs as a signal handler on Linux and on a thread of its own on
// Windows: it may only note the request, or end the program at once (endAtOnceBy).
using StopRequestHandler = void (*)(int signal);
void catchStopRequests(StopRequestHandler onStop);

// Ends the program at once as the signal does when nothing catches it, so that the caller sees
// how it ended (on Windows, where there are no such signals, with status 128 + signal). The
// output streams are flushed first. Safe to call from a stop handler.
[[noreturn]] void endAtOnceBy(int signal);

}  // namespace lumora
