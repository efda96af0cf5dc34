#pragma once

// Whole archives of a chosen size for the tests that need an archive the programs keep (made
// with the demo site's writer: link lumora_demo_site).

#include <cstddef>
#include <string>

#include "tools/demo-site/rar_writer.h"

namespace lumora::fixture {

// A stored RAR 5 archive of exactly `size` bytes (at least kSmallestArchive) holding one file
// filled with `fill`.
inline constexpr std::size_t kSmallestArchive = 64;
inline ByteData wholeArchive(std::size_t size, char fill = 'a') {
    const std::string name = "novel.txt";
    const std::size_t overhead = demo::storedRarOverhead(demo::RarVersion::rar5, {name.size()});
    const std::size_t data = size > overhead ? size - overhead : 0;
    return demo::writeStoredRar(demo::RarVersion::rar5, {{name, ByteData(data, fill)}});
}

}  // namespace lumora::fixture
