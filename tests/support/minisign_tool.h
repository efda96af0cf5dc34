#pragma once

// Runs the minisign program (its path comes from the build as LUMORA_MINISIGN) with its input
// from /dev/null, so that it never waits for a person: key pairs and signatures made as a
// maintainer makes them.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lumora::fixture {

// Whether minisign ran with these arguments and succeeded.
inline bool runMinisign(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), LUMORA_MINISIGN);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, 0);
        ::dup2(nothing, 1);
        ::dup2(nothing, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace lumora::fixture
