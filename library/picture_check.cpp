/*
 * Checks that cover bytes form a complete JPEG, PNG or GIF by walking the format's structure from
 * its signature to its end marker, and names the media type only when the walk gets there.
 * wholePictureType picks a walker by the leading signature. Each walker steps segment by segment,
 * chunk by chunk or block by block, and rejects any length that runs past the bytes; the
 * big-endian, CRC and sub-block helpers serve them.
 */
#include "library/picture_check.h"

#include <array>
#include <cstdint>

namespace lumora {

namespace {

// Reads count bytes from at as one big-endian number, so 01 F4 with a count of 2 gives 500;
// callers check the range first.
std::uint32_t bigEndian(std::string_view bytes, size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

unsigned byteAt(std::string_view bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

// The start-of-frame range, leaving out C4, C8 and CC, which fall inside it but carry no frame
// header.
bool isJpegFrame(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool wholeJpeg(std::string_view b) {
    size_t at = 2;  // past the start marker
    bool frame = false;
    for (;;) {
        if (at + 2 > b.size() || byteAt(b, at) != 0xFF)
            return false;
        // Any run of FF before the marker byte is padding; at stays on the last FF, so the marker
        // is at at+1.
        while (at + 1 < b.size() && byteAt(b, at + 1) == 0xFF)
            ++at;  // fill bytes
        if (at + 2 > b.size())
            return false;
        const unsigned marker = byteAt(b, at + 1);
        at += 2;
        if (marker == 0xD9)
            return false;  // the end before any scan
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;  // markers without a segment
        if (at + 2 > b.size())
            return false;
        // The length counts its own two bytes, so under 2 is impossible and the segment ends at at
        // + length.
        const size_t length = bigEndian(b, at, 2);
        if (length < 2 || at + length > b.size())
            return false;
        if (isJpegFrame(marker)) {
            // After the two length bytes come the sample precision, then the height at at+3 and
            // the width at at+5; a zero in either rejects the picture.
            if (length < 8 || bigEndian(b, at + 3, 2) == 0 || bigEndian(b, at + 5, 2) == 0)
                return false;
            frame = true;
        }
        at += length;
        if (marker != 0xDA)
            continue;
        // A scan with no frame header before it cannot be decoded.
        if (!frame)
            return false;
        // Entropy-coded data up to the next marker: FF 00 is a data byte, FF D0..D7 a restart.
        for (;; ++at) {
            if (at + 1 >= b.size())
                return false;
            if (byteAt(b, at) != 0xFF)
                continue;
            const unsigned next = byteAt(b, at + 1);
            if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7))
                continue;
            if (next == 0xD9)
                return true;
            break;  // another segment: a progressive picture's next table or scan
        }
    }
}

// The CRC-32 that PNG chunks carry; the 256-entry table is built once, on the first call, with
// each entry taking eight shift-and-xor steps.
std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool wholePng(std::string_view b) {
    size_t at = 8;
    bool header = false;
    bool data = false;
    for (;;) {
        if (at + 12 > b.size())
            return false;
        const std::uint32_t length = bigEndian(b, at, 4);
        // Written as a subtraction so a huge length cannot overflow; the 12 bytes are the length,
        // type and CRC fields around the data.
        if (length > b.size() - at - 12)
            return false;
        const std::string_view type = b.substr(at + 4, 4);
        // The CRC covers the type and data, not the length field.
        if (crc32(b.substr(at + 4, 4 + length)) != bigEndian(b, at + 8 + length, 4))
            return false;
        if (!header) {
            // The header chunk must come first and be 13 bytes long, with width and height as its
            // first two fields and neither of them zero.
            if (type != "IHDR" || length != 13 || bigEndian(b, at + 8, 4) == 0 ||
                bigEndian(b, at + 12, 4) == 0)
                return false;
            header = true;
        } else if (type == "IDAT") {
            data = true;
        } else if (type == "IEND") {
            // An end chunk counts only after at least one data chunk.
            return data;
        }
        at += 12 + length;
    }
}

// Past a chain of GIF sub-blocks that ends with an empty one; false when the chain is cut.
bool skipSubBlocks(std::string_view b, size_t& at) {
    for (;;) {
        if (at >= b.size())
            return false;
        // Each sub-block is a length byte followed by that many bytes; a zero length closes the
        // chain.
        const size_t length = byteAt(b, at);
        at += 1 + length;
        if (length == 0)
            return true;
    }
}

bool wholeGif(std::string_view b) {
    constexpr size_t kScreen = 13;
    // Bytes 6 to 9 hold the screen's width and height, two bytes each; a zero in either rejects
    // the picture.
    if (b.size() < kScreen || (b[6] == 0 && b[7] == 0) || (b[8] == 0 && b[9] == 0))
        return false;
    const auto table = [](unsigned flags) {
        // A flags byte with its top bit set brings a colour table of 2^(n+1) three-byte entries,
        // where n is its low three bits: flags 0x87 give 3 << 8 = 768 bytes.
        return flags & 0x80 ? size_t(3) << ((flags & 7) + 1) : size_t(0);
    };
    size_t at = kScreen + table(byteAt(b, 10));
    bool image = false;
    for (;;) {
        if (at >= b.size())
            return false;
        const unsigned block = byteAt(b, at);
        if (block == 0x3B)
            return image;
        if (block == 0x21) {  // an extension: its label, then sub-blocks
            at += 2;
            if (!skipSubBlocks(b, at))
                return false;
        } else if (block == 0x2C) {  // an image: descriptor, colour table, code size, data
            if (at + 10 > b.size())
                return false;
            // The image descriptor is 10 bytes with its flags at offset 9, then the optional local
            // colour table and the one-byte code size before the data sub-blocks.
            at += 10 + table(byteAt(b, at + 9)) + 1;
            if (!skipSubBlocks(b, at))
                return false;
            image = true;
        } else {
            return false;
        }
    }
}

}  // namespace

std::string wholePictureType(std::string_view bytes) {
    // The signature alone picks the walker: bytes that start like a JPEG but do not walk as one
    // give empty, and no other format is tried.
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF")
        return wholeJpeg(bytes) ? "image/jpeg" : "";
    if (bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n")
        return wholePng(bytes) ? "image/png" : "";
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")
        return wholeGif(bytes) ? "image/gif" : "";
    return {};
}

}  // namespace lumora
