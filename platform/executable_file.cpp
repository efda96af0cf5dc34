#include "platform/executable_file.h"

#include <cstdint>

namespace lumora {

namespace {

std::uint32_t littleEndian32(std::string_view bytes, size_t at) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// The identification bytes and the whole file header of the class they name (52 bytes for
// 32-bit, 64 for 64-bit files).
bool isElf(std::string_view bytes) {
    if (bytes.size() < 16 || !bytes.starts_with("\x7f"
                                                "ELF"))
        return false;
    const auto elfClass = static_cast<unsigned char>(bytes[4]);
    const auto encoding = static_cast<unsigned char>(bytes[5]);
    const auto version = static_cast<unsigned char>(bytes[6]);
    const size_t headerSize = elfClass == 1 ? 52 : elfClass == 2 ? 64 : 0;
    return headerSize != 0 && (encoding == 1 || encoding == 2) && version == 1 &&
           bytes.size() >= headerSize;
}

// The 64-byte DOS header whose last field points at the "PE\0\0" signature inside the file, and
// the whole file header after it, whose first field names the machine the program is for.
ProgramFormat peFormat(std::string_view bytes) {
    constexpr size_t kFileHeaderSize = 20;
    constexpr std::uint16_t kMachineX8664 = 0x8664;
    if (bytes.size() < 64 || !bytes.starts_with("MZ"))
        return ProgramFormat::none;
    const std::uint64_t signatureAt = littleEndian32(bytes, 0x3C);
    if (signatureAt + 4 + kFileHeaderSize > bytes.size() ||
        bytes.substr(static_cast<size_t>(signatureAt), 4) != std::string_view("PE\0\0", 4))
        return ProgramFormat::none;
    const auto machine = static_cast<std::uint16_t>(
        littleEndian32(bytes, static_cast<size_t>(signatureAt) + 4) & 0xFFFF);
    return machine == kMachineX8664 ? ProgramFormat::pe : ProgramFormat::peOtherMachine;
}

// "#!", optional blanks, an absolute interpreter path, and the line's end within the part of the
// first line the kernel reads.
bool isScript(std::string_view bytes) {
    constexpr size_t kFirstLineLimit = 256;
    if (!bytes.starts_with("#!"))
        return false;
    const size_t lineEnd = bytes.find('\n');
    if (lineEnd == std::string_view::npos || lineEnd > kFirstLineLimit)
        return false;
    const std::string_view line = bytes.substr(2, lineEnd - 2);
    const size_t interpreter = line.find_first_not_of(" \t");
    return interpreter != std::string_view::npos && line[interpreter] == '/' &&
           line.find('\0') == std::string_view::npos;
}

}  // namespace

ProgramFormat programFormat(std::string_view bytes) {
    if (isElf(bytes))
        return ProgramFormat::elf;
    if (const ProgramFormat pe = peFormat(bytes); pe != ProgramFormat::none)
        return pe;
    if (isScript(bytes))
        return ProgramFormat::script;
    return ProgramFormat::none;
}

}  // namespace lumora
