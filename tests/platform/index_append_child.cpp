// Records titles in a library index one after another for the kill test: operation i records
// the i-th title, except every 16th, which rewrites the counter key at the top of the index (the
// atomic path). After each write that succeeded it prints i on a line of its own.
//
//   index_append_child <index path> <first operation> [<number of operations>]
//
// Without a number it runs until it is killed.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/gbk.h"
#include "platform/ini_file.h"
#include "tests/platform/index_append_ops.h"

int main(int argc, char** argv) {
    using namespace lumora;
    if (argc != 3 && argc != 4)
        return 2;
    const ByteText index = gbk(argv[1]);
    const int first = std::atoi(argv[2]);
    const int end = argc == 4 ? first + std::atoi(argv[3]) : -1;
    for (int i = first; i != end; ++i) {
        const fixture::IndexOp op = fixture::indexOp(i);
        if (!iniWrite(index, fixture::indexSection(), op.key, op.value))
            return 3;
        // One write of a short line: a pipe never splits it.
        const std::string line = std::to_string(i) + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 4;
    }
    return 0;
}
