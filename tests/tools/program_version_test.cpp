// --version of every program we ship: its name and the build's version on standard output,
// status 0, for the windowed programs without any display.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/temporary_directory.h"
#include "tests/terminal/child_program.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;

TEST(ProgramVersion, EveryProgramSaysItsNameAndVersion) {
    fixture::TemporaryDirectory temp;
    const struct {
        const char* program;
        const char* said;
    } cases[] = {
        {LUMORA_BATCH_PROGRAM, "Lumora 1.1.9.0\n"},
        {LUMORA_SINGLE_PROGRAM, "Lumora-单本版 1.1.9.0\n"},
        {LUMORA_UPDATER_PROGRAM, "Lumora-更新 1.1.9.0\n"},
        {LUMORA_HARVEST_PROGRAM, "lumora-harvest 1.1.9.0\n"},
    };
    int index = 0;
    for (const auto& c : cases) {
        // No display of any kind: the version comes before the windows.
        fixture::ChildProgram child(c.program, {"--version"},
                                    temp.native("version" + std::to_string(index++)),
                                    {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}});
        EXPECT_EQ(child.wait(30s), 0) << c.program << child.errors();
        EXPECT_EQ(child.output(), c.said) << c.program;
    }
}

}  // namespace
}  // namespace lumora
