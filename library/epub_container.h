#pragma once

// The ZIP container of an EPUB book, written by libarchive into memory: the "mimetype" entry
// first, stored, with its CRC and sizes in its local header and neither an extra field nor a
// data descriptor, so that a reader finds the media type at byte 38 of the file and a reader of
// the ZIP as a stream reads it; every other entry compressed.

#include <optional>
#include <string>
#include <vector>

#include "core/byte_text.h"

namespace lumora {

struct ContainerEntry {
    std::string name;  // an ASCII path inside the container
    ByteData data;
};

// The container's bytes: "mimetype" holding "application/epub+zip", then the entries in their
// order. Nothing when libarchive fails.
std::optional<ByteData> packEpubContainer(const std::vector<ContainerEntry>& entries);

}  // namespace lumora
