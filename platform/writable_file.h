#pragma once

// Whether a file can be written before the work that fills it is done: a download asks first,
// so that it never fetches an archive that it then cannot save.

#include "core/byte_text.h"

namespace lumora {

// Whether writeFile(path, ...) can succeed as far as the file system can tell now: the path names
// a file (not a directory), and a file can be created in its directory. The probe creates a file
// there and removes it at once; nothing else is touched.
bool canWriteFile(const ByteText& path);

}  // namespace lumora
