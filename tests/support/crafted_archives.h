#pragma once

// Crafted archives made by tests/support/crafted_archives.py (python3, bsdtar for 7z): ZIP bombs
// of bzip2 entries, archives of many entries, 7z archives. The test target defines
// LUMORA_CRAFTED_ARCHIVES as the script's path.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/byte_text.h"
#include "tests/support/temporary_directory.h"

namespace lumora::fixture {

// The archive the script writes for its arguments (see the script); empty when it fails.
inline ByteData craftedArchive(const std::string& arguments) {
    TemporaryDirectory dir;
    const std::string out = dir.native("crafted");
    const std::string command =
        "python3 '" LUMORA_CRAFTED_ARCHIVES "' " + arguments + " '" + out + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream file(out, std::ios::binary);
    return ByteData(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One bzip2 entry of `mib` MiB of zero bytes in a ZIP of a few hundred bytes.
inline ByteData bzip2Bomb(int mib) {
    return craftedArchive("bomb " + std::to_string(mib));
}

// A 7z archive made by bsdtar of one file `name` (UTF-8) holding `text`.
inline ByteData sevenZipOf(const std::string& name, const ByteData& text) {
    TemporaryDirectory dir;
    {
        std::ofstream file(dir.native(name), std::ios::binary);
        file << text;
    }
    return craftedArchive("7z '" + dir.native(name) + "'");
}

}  // namespace lumora::fixture
