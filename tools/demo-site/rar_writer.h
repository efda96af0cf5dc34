#pragma once

// Stored (uncompressed) RAR archives, written as the RAR 4 and RAR 5 technical notes describe
// them: the signature, the archive header, one file header and the data per file, and the
// end-of-archive header. Nothing is compressed, so an archive's size follows from its names and
// data alone (storedRarOverhead).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_text.h"

namespace lumora::demo {

enum class RarVersion { rar4, rar5 };

struct RarMember {
    // The name as the format stores it: GBK bytes for RAR 4 (no Unicode name is added), UTF-8
    // for RAR 5.
    std::string name;
    ByteData data;
};

// The CRC-32 of zip and RAR (reflected polynomial 0xEDB88320).
std::uint32_t crc32(std::string_view bytes, std::uint32_t previous = 0);

// The whole archive. endHeader false leaves out the end-of-archive header (allowed for RAR 4,
// never written so by RAR 5 itself).
ByteData writeStoredRar(RarVersion version, const std::vector<RarMember>& members,
                        bool endHeader = true);

// Bytes an archive adds to its members' data: signature, headers and names. Depends only on the
// version and the names' lengths, never on the data.
std::size_t storedRarOverhead(RarVersion version, const std::vector<std::size_t>& nameLengths);

}  // namespace lumora::demo
