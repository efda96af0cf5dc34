#include "core/gbk.h"

#include <cstdint>
#include <iterator>
#include <memory>

namespace lumora {

namespace {

constexpr int kTrailsPerLead = 190;  // 40..7E and 80..FE

// The character of every double-byte code, at (lead - 0x81) * 190 + the trail's place in its row.
// Generated from iconv at build time; see gbk_table_generator.cpp.
constexpr std::uint16_t kDoubleByte[] = {
#include "gbk_table.inc"
};
static_assert(std::size(kDoubleByte) == (0xFE - 0x81 + 1) * kTrailsPerLead);

constexpr char32_t kEuro = 0x20AC;  // the single byte 80
constexpr char32_t kReplacement = 0xFFFD;

bool isLeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

// The place of a trail byte in its lead byte's row; -1 for a byte that cannot follow a lead byte.
int trailIndex(unsigned char b) {
    if (b < 0x40 || b == 0x7F || b == 0xFF)
        return -1;
    return b < 0x7F ? b - 0x40 : b - 0x41;
}

// Writes c as UTF-8 at `to` and returns the end; every character of the code page lies in the
// Basic Multilingual Plane.
char* putUtf8(char* to, char32_t c) {
    if (c < 0x800) {
        *to++ = static_cast<char>(0xC0 | c >> 6);
    } else {
        *to++ = static_cast<char>(0xE0 | c >> 12);
        *to++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    }
    *to++ = static_cast<char>(0x80 | (c & 0x3F));
    return to;
}

// A byte that begins no character (FF, or a lead byte at the end or before a byte that cannot
// trail it) becomes U+FFFD when `lenient`, and fails the whole decode otherwise. Only that one
// byte is replaced: the byte after it starts the next character.
std::optional<std::string> decode(std::string_view in, bool lenient) {
    // No byte becomes more than three: the euro sign and U+FFFD take three for one.
    std::string out(in.size() * 3, '\0');
    char* to = out.data();
    const auto* at = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = at + in.size();
    while (at < end) {
        const unsigned char b = *at;
        if (b < 0x80) {
            *to++ = static_cast<char>(b);
            ++at;
            continue;
        }
        const int trail = end - at > 1 ? trailIndex(at[1]) : -1;
        if (isLeadByte(b) && trail >= 0) {
            to = putUtf8(to, kDoubleByte[(b - 0x81) * kTrailsPerLead + trail]);
            at += 2;
        } else if (b == 0x80) {
            to = putUtf8(to, kEuro);
            ++at;
        } else if (lenient) {
            to = putUtf8(to, kReplacement);
            ++at;
        } else {
            return std::nullopt;
        }
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

// Code page 936 by character of the Basic Multilingual Plane: lead << 8 | trail, 0x80 for the euro
// sign, 0 for a character the code page cannot hold. Built once from the decoding table.
const std::uint16_t* encodingTable() {
    static const std::unique_ptr<std::uint16_t[]> table = [] {
        auto codes = std::make_unique<std::uint16_t[]>(0x10000);
        for (size_t i = 0; i < std::size(kDoubleByte); ++i) {
            const auto place = static_cast<int>(i % kTrailsPerLead);
            const int lead = 0x81 + static_cast<int>(i / kTrailsPerLead);
            const int trail = place < 0x3F ? 0x40 + place : 0x41 + place;
            codes[kDoubleByte[i]] = static_cast<std::uint16_t>(lead << 8 | trail);
        }
        codes[kEuro] = 0x80;
        return codes;
    }();
    return table.get();
}

// The code point that starts at `i`, moving i past it; nothing for malformed UTF-8 (a stray or
// missing continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF).
std::optional<char32_t> nextCodePoint(std::string_view in, size_t& i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int length;
    char32_t c;
    unsigned char low = 0x80;  // the range of the second byte, narrower after some first bytes
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0;
        if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
        if (b == 0xF0)
            low = 0x90;
        if (b == 0xF4)
            high = 0x8F;
    } else {
        return std::nullopt;
    }
    if (in.size() - i < static_cast<size_t>(length))
        return std::nullopt;
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(in[i + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return std::nullopt;
        c = c << 6 | (next & 0x3F);
    }
    i += length;
    return c;
}

}  // namespace

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
    return decode(gbk, false);
}

std::string gbkToUtf8Lenient(std::string_view gbk) {
    return *decode(gbk, true);
}

std::optional<std::string> utf8ToGbk(std::string_view utf8) {
    const std::uint16_t* codes = encodingTable();
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const std::optional<char32_t> c = nextCodePoint(utf8, i);
        if (!c)
            return std::nullopt;
        if (*c < 0x80) {
            out += static_cast<char>(*c);
            continue;
        }
        const std::uint16_t code = *c <= 0xFFFF ? codes[*c] : 0;
        if (code == 0)
            return std::nullopt;
        if (code > 0xFF)
            out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    }
    return out;
}

ByteText gbk(std::string_view utf8) {
    return ByteText(utf8ToGbk(utf8).value_or(std::string()));
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace lumora
