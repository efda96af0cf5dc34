#pragma once

// The text of a novel as its file holds it, made readable: the encoding is found from the bytes
// (a byte order mark, else whether the bytes are valid UTF-8, else valid code page 936), never
// assumed. A text valid in none of them is decoded as code page 936 with replacement characters,
// and says so.

#include <string>
#include <string_view>

namespace lumora {

enum class TextEncoding {
    gbk,      // code page 936, the site's own
    utf8,     // with or without a byte order mark
    utf16le,  // with a byte order mark
    utf16be,  // with a byte order mark
};

struct DecodedText {
    std::string utf8;  // line ends made LF; no byte order mark
    TextEncoding encoding = TextEncoding::gbk;
    // Some bytes fit the encoding nowhere and are shown as U+FFFD.
    bool replaced = false;
};

DecodedText decodeNovelText(std::string_view bytes);

// The encoding's name as the reader shows it ("GBK", "UTF-8", "UTF-16LE", "UTF-16BE").
const char* encodingName(TextEncoding encoding);

// Whether the bytes are UTF-8 as the standard defines it (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

}  // namespace lumora
