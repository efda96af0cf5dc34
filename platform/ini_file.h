#pragma once

// Windows profile (INI) files in GBK: read and written with the behaviour that files written by
// Windows programs rely on. Parsed content is cached while the file is unchanged.

#include "core/byte_text.h"

namespace lumora {

// Sets key to value in the section, creating the file and the section when they are missing;
// everything else in the file is kept byte for byte. A new key that goes at the very end of a
// file ending with CR LF is appended in place; any other change rewrites the file atomically.
// True when the file holds the value afterwards. Refused (false, nothing written): a section,
// key or value holding CR, LF or NUL, an empty section or key, and names that would not read
// back as themselves (a key holding '=', a key that reads as a section header).
[[nodiscard]] bool iniWrite(const ByteText& file, const ByteText& section, const ByteText& key,
                            const ByteText& value);
// The key's value, or the default when the file, section or key is missing.
ByteText iniRead(const ByteText& file, const ByteText& section, const ByteText& key,
                 const ByteText& defaultValue = ByteText());

}  // namespace lumora
