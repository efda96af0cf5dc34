/*
 * Turns a novel file's bytes into UTF-8, finding the encoding from the bytes themselves.
 * decodeNovelText tries a byte order mark, then strict UTF-8, then strict GBK, then lenient GBK.
 * The UTF-8 validator and the lenient UTF-8 copy share one sequence check. Every path ends in
 * line-end normalisation and records whether any U+FFFD was put in.
 */
#include "library/text_decoding.h"

#include <cstdint>

#include "core/gbk.h"

namespace lumora {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr char32_t kReplacement = 0xFFFD;

// The length of the UTF-8 sequence at `at`, or 0 when none begins there.
size_t utf8SequenceLength(const unsigned char* at, const unsigned char* end) {
    // Lead bytes C0 and C1 could only start overlong forms, so two-byte sequences start at C2;
    // every continuation byte must also lie before end.
    const unsigned char b = at[0];
    if (b < 0x80)
        return 1;
    auto continuation = [&](size_t i) { return at + i < end && (at[i] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        if (b == 0xE0 && at[1] < 0xA0)
            return 0;  // overlong
        if (b == 0xED && at[1] >= 0xA0)
            return 0;  // a surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // After F0, a second byte under 90 would encode a value below U+10000, an overlong form.
        if (b == 0xF0 && at[1] < 0x90)
            return 0;
        if (b == 0xF4 && at[1] >= 0x90)
            return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

std::string lenientUtf8(std::string_view bytes, bool& replaced) {
    std::string out;
    out.reserve(bytes.size());
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    while (at < end) {
        const size_t length = utf8SequenceLength(at, end);
        // One invalid byte becomes one U+FFFD and decoding goes on at the next byte, so a
        // three-byte sequence cut after two bytes gives two replacements.
        if (length == 0) {
            appendUtf8(out, kReplacement);
            replaced = true;
            ++at;
            continue;
        }
        out.append(reinterpret_cast<const char*>(at), length);
        at += length;
    }
    return out;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian, bool& replaced) {
    std::string out;
    // Each two-byte unit gives at most three UTF-8 bytes, hence half as much again as the input.
    out.reserve(bytes.size() * 3 / 2);
    auto unit = [&](size_t i) -> char32_t {
        const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t c = unit(i);
        // A high surrogate pairs only when a whole second unit follows; D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // An unpaired surrogate of either half becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDFFF) {
            appendUtf8(out, kReplacement);
            replaced = true;
            continue;
        }
        appendUtf8(out, c);
    }
    if (i < bytes.size()) {  // an odd byte at the end
        appendUtf8(out, kReplacement);
        replaced = true;
    }
    return out;
}

// CR LF and lone CR become LF; a zero byte, which no text holds, is dropped.
void normaliseLineEnds(std::string& text) {
    // Written in place: to never passes from, so each write lands on a byte already read.
    size_t to = 0;
    for (size_t from = 0; from < text.size(); ++from) {
        const char c = text[from];
        if (c == '\r') {
            text[to++] = '\n';
            if (from + 1 < text.size() && text[from + 1] == '\n')
                ++from;
        } else if (c != '\0') {
            text[to++] = c;
        }
    }
    text.resize(to);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    while (at < end) {
        // ASCII runs, the bulk of any text's markup and line ends, eight bytes at a time.
        while (end - at >= 8) {
            std::uint64_t word;
            // The copy reads eight bytes without needing alignment; a byte with its top bit set
            // ends the fast path, and the sequence check goes on from the start of that group.
            __builtin_memcpy(&word, at, 8);
            if (word & 0x8080808080808080ULL)
                break;
            at += 8;
        }
        if (at == end)
            break;
        const size_t length = utf8SequenceLength(at, end);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

DecodedText decodeNovelText(std::string_view bytes) {
    DecodedText result;
    if (startsWith(bytes, kUtf8Mark)) {
        result.encoding = TextEncoding::utf8;
        result.utf8 = lenientUtf8(bytes.substr(kUtf8Mark.size()), result.replaced);
    } else if (startsWith(bytes, kUtf16LeMark) || startsWith(bytes, kUtf16BeMark)) {
        // FE FF marks big-endian and FF FE little-endian; the two-byte mark is dropped before
        // converting.
        const bool bigEndian = startsWith(bytes, kUtf16BeMark);
        result.encoding = bigEndian ? TextEncoding::utf16be : TextEncoding::utf16le;
        result.utf8 = utf16ToUtf8(bytes.substr(2), bigEndian, result.replaced);
    } else if (isValidUtf8(bytes)) {
        // Checked before GBK: Chinese in UTF-8 is often also a valid GBK byte sequence, while GBK
        // text of any length is almost never valid UTF-8. Pure ASCII is the same in both.
        result.encoding = TextEncoding::utf8;
        // Valid UTF-8 without a mark is kept byte for byte.
        result.utf8 = std::string(bytes);
    } else if (auto strict = gbkToUtf8(bytes)) {
        result.encoding = TextEncoding::gbk;
        result.utf8 = std::move(*strict);
    } else {
        result.encoding = TextEncoding::gbk;
        result.utf8 = gbkToUtf8Lenient(bytes);
        // Strict GBK has already failed, so replaced is set here without asking the lenient
        // decode.
        result.replaced = true;
    }
    // Runs after every path, so line ends and zero bytes are handled the same whatever the source
    // encoding.
    normaliseLineEnds(result.utf8);
    return result;
}

const char* encodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::gbk:
            return "GBK";
        case TextEncoding::utf8:
            return "UTF-8";
        case TextEncoding::utf16le:
            return "UTF-16LE";
        case TextEncoding::utf16be:
            return "UTF-16BE";
    }
    // Reached only for a value outside the enumeration.
    return "GBK";
}

}  // namespace lumora
