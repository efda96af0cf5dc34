#include "platform/executable_file.h"
#include "platform/files.h"
#include "platform/native_file.h"

namespace lumora {

bool runsHere(ProgramFormat format) {
    return format == ProgramFormat::pe;
}

bool makeExecutable(const ByteText& path) {
    // Windows has no execute bits: a regular file is all a program needs.
    const auto native = nativePath(path);
    return native && native::fileState(*native) == native::FileState::regular;
}

}  // namespace lumora
