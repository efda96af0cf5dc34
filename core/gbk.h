#pragma once

// The one code page 936 (GBK) codec of the programs. It decodes and encodes exactly as the code
// page does: every double-byte code (lead 81..FE, trail 40..7E or 80..FE) is a character, the
// user-defined areas and the unassigned codes being private-use characters (AAA1 is U+E000), and
// the single byte 80 is the euro sign. The byte FF is no character.

#include <optional>
#include <string>
#include <string_view>

#include "core/byte_text.h"

namespace lumora {

// Strict: a byte sequence that is not code page 936 gives no result (used for file names).
std::optional<std::string> gbkToUtf8(std::string_view gbk);
// Lenient: every byte that begins no character becomes U+FFFD (used for display).
std::string gbkToUtf8Lenient(std::string_view gbk);
// Strict: malformed UTF-8, or a character code page 936 cannot hold, gives no result.
std::optional<std::string> utf8ToGbk(std::string_view utf8);

// Appends the UTF-8 form of one Unicode scalar value (a surrogate or a value beyond U+10FFFF
// is the caller's to avoid).
void appendUtf8(std::string& out, char32_t c);

// A GBK constant from a UTF-8 literal; the empty text when the literal has no GBK form.
ByteText gbk(std::string_view utf8);

}  // namespace lumora
