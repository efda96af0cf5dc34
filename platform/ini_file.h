#pragma once

// Windows profile (INI) files in GBK: read and written with the behaviour that files written by
// Windows programs rely on. Parsed content is cached while the file is unchanged.

#include "core/byte_text.h"

namespace lumora {

// Whether a profile file can hold the key with the value in the section, so that they read back
// as written: no CR, LF or NUL in any of them, a section and key not empty once leading control
// bytes and blanks are dropped, and the header and key line reading back as these names and this
// value (not a key holding '=', not a key line that reads as a section header, not a value with
// blanks around it or in quotes, not a value the reader would cut).
bool iniCanHold(const ByteText& section, const ByteText& key, const ByteText& value);

// Sets key to value in the section, creating the file and the section when they are missing;
// everything else in the file is kept byte for byte. A new key that goes at the very end of a
// file ending with CR LF is appended in place; any other change rewrites the file atomically.
// Several processes may write one file at once: each write holds a lock over reading, changing
// and writing the file, so that no write undoes another. True when the file holds the value
// afterwards; false, with nothing written, for what iniCanHold refuses.
[[nodiscard]] bool iniWrite(const ByteText& file, const ByteText& section, const ByteText& key,
                            const ByteText& value);
// The key's value, or the default when the file, section or key is missing.
ByteText iniRead(const ByteText& file, const ByteText& section, const ByteText& key,
                 const ByteText& defaultValue = ByteText());

}  // namespace lumora
