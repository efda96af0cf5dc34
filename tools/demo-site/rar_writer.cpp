#include "tools/demo-site/rar_writer.h"

#include <array>

namespace lumora::demo {

namespace {

constexpr std::string_view kRar4Signature("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kRar5Signature("Rar!\x1A\x07\x01\x00", 8);

// RAR 4 block types and flags.
constexpr unsigned char kRar4MainHeader = 0x73;
constexpr unsigned char kRar4FileHeader = 0x74;
constexpr unsigned char kRar4EndHeader = 0x7B;
constexpr unsigned kRar4LongBlock = 0x8000;  // ADD_SIZE (the packed size) follows the header
constexpr unsigned kRar4EndFlags = 0x4000;   // the end block's own "skip if unknown" flag
constexpr std::size_t kRar4FileHeaderFixed = 32;
constexpr unsigned char kRar4HostWin32 = 2;
constexpr unsigned char kRar4UnpackVersion = 29;
constexpr unsigned char kRar4MethodStore = 0x30;
constexpr std::uint32_t kWindowsArchiveAttribute = 0x20;
// 2020-01-01 00:00:00 as a DOS date and time.
constexpr std::uint32_t kDosTime = ((2020u - 1980u) << 9 | 1u << 5 | 1u) << 16;

// RAR 5 header types and flags.
constexpr unsigned char kRar5MainHeader = 1;
constexpr unsigned char kRar5FileHeader = 2;
constexpr unsigned char kRar5EndHeader = 5;
constexpr unsigned kRar5HasData = 0x0002;
constexpr unsigned kRar5HasCrc = 0x0004;
// Sizes are written as four-byte variable integers (up to 256 MiB), so that the headers'
// length never depends on the data.
constexpr int kFixedSizeBytes = 4;

const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void putLittle(ByteData& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// RAR 5's variable integer: seven bits per byte, low bits first, the high bit set on every byte
// but the last. minBytes pads with continuation bytes, which readers accept.
void putVint(ByteData& out, std::uint64_t value, int minBytes = 1) {
    for (int i = 0;; ++i) {
        const auto low = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        if (value == 0 && i + 1 >= minBytes) {
            out.push_back(static_cast<char>(low));
            return;
        }
        out.push_back(static_cast<char>(low | 0x80));
    }
}

std::size_t vintLength(std::uint64_t value) {
    std::size_t n = 1;
    while (value >>= 7)
        ++n;
    return n;
}

// A RAR 4 block: the low 16 bits of the CRC-32 of everything after the CRC field.
void putRar4Block(ByteData& out, const ByteData& afterCrc) {
    putLittle(out, crc32(afterCrc) & 0xFFFF, 2);
    out += afterCrc;
}

void putRar4Head(ByteData& block, unsigned char type, unsigned flags, std::size_t size) {
    block.push_back(static_cast<char>(type));
    putLittle(block, flags, 2);
    putLittle(block, size, 2);
}

ByteData rar4(const std::vector<RarMember>& members, bool endHeader) {
    ByteData out(kRar4Signature);
    ByteData main;
    putRar4Head(main, kRar4MainHeader, 0, 13);
    putLittle(main, 0, 6);  // reserved
    putRar4Block(out, main);
    for (const RarMember& member : members) {
        ByteData file;
        putRar4Head(file, kRar4FileHeader, kRar4LongBlock,
                    kRar4FileHeaderFixed + member.name.size());
        putLittle(file, member.data.size(), 4);  // packed size
        putLittle(file, member.data.size(), 4);  // unpacked size
        file.push_back(static_cast<char>(kRar4HostWin32));
        putLittle(file, crc32(member.data), 4);
        putLittle(file, kDosTime, 4);
        file.push_back(static_cast<char>(kRar4UnpackVersion));
        file.push_back(static_cast<char>(kRar4MethodStore));
        putLittle(file, member.name.size(), 2);
        putLittle(file, kWindowsArchiveAttribute, 4);
        file += member.name;
        putRar4Block(out, file);
        out += member.data;
    }
    if (endHeader) {
        ByteData end;
        putRar4Head(end, kRar4EndHeader, kRar4EndFlags, 7);
        putRar4Block(out, end);
    }
    return out;
}

// A RAR 5 header: CRC-32 of the size field and the header, the size, the header.
void putRar5Header(ByteData& out, const ByteData& header) {
    ByteData sized;
    putVint(sized, header.size());
    sized += header;
    putLittle(out, crc32(sized), 4);
    out += sized;
}

ByteData rar5FileHeader(const RarMember& member) {
    ByteData header;
    putVint(header, kRar5FileHeader);
    putVint(header, kRar5HasData);
    putVint(header, member.data.size(), kFixedSizeBytes);
    putVint(header, kRar5HasCrc);                          // file flags
    putVint(header, member.data.size(), kFixedSizeBytes);  // unpacked size
    putVint(header, kWindowsArchiveAttribute);
    putLittle(header, crc32(member.data), 4);
    putVint(header, 0);  // compression: version 0, method 0 (store)
    putVint(header, 0);  // host: Windows
    putVint(header, member.name.size());
    header += member.name;
    return header;
}

ByteData rar5(const std::vector<RarMember>& members, bool endHeader) {
    ByteData out(kRar5Signature);
    putRar5Header(out, ByteData{char(kRar5MainHeader), 0, 0});  // no flags, no archive flags
    for (const RarMember& member : members) {
        putRar5Header(out, rar5FileHeader(member));
        out += member.data;
    }
    if (endHeader)
        putRar5Header(out, ByteData{char(kRar5EndHeader), 0, 0});
    return out;
}

}  // namespace

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous) {
    const auto& table = crcTable();
    std::uint32_t c = previous ^ 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

ByteData writeStoredRar(RarVersion version, const std::vector<RarMember>& members, bool endHeader) {
    return version == RarVersion::rar4 ? rar4(members, endHeader) : rar5(members, endHeader);
}

std::size_t storedRarOverhead(RarVersion version, const std::vector<std::size_t>& nameLengths) {
    if (version == RarVersion::rar4) {
        std::size_t size = kRar4Signature.size() + 13 + 7;  // signature, main, end
        for (std::size_t length : nameLengths)
            size += kRar4FileHeaderFixed + length;
        return size;
    }
    std::size_t size = kRar5Signature.size() + 2 * (4 + 1 + 3);  // signature, main, end
    for (std::size_t length : nameLengths) {
        // type, flags, data size, file flags, unpacked size, attributes, CRC, compression, host,
        // name length, name
        const std::size_t header = 1 + 1 + kFixedSizeBytes + 1 + kFixedSizeBytes + 1 + 4 + 1 + 1 +
                                   vintLength(length) + length;
        size += 4 + vintLength(header) + header;
    }
    return size;
}

}  // namespace lumora::demo
