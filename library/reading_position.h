#pragma once

// Where the reader was in a novel: kept per novel between runs, in a small file beside the
// novel's records ("<title>.阅读位置" in the record folder of its kind and category). The file is
// written whole through a temporary file and a rename, so a crash leaves the old position or
// the new one, never a cut file. The novel's own records are never touched.

#include <optional>

#include "core/byte_text.h"
#include "core/library_layout.h"
#include "core/site_profile.h"

namespace lumora {

struct ReadingPosition {
    int chapter = 0;   // index into the novel's chapters
    int line = 0;      // the first line shown of that chapter
    int fontSize = 0;  // in points; 0 for the reader's default

    friend bool operator==(const ReadingPosition&, const ReadingPosition&) = default;
};

// The file that keeps the novel's position; the empty path for a title that names no file.
ByteText readingPositionFile(const LibraryLayout& layout, CategoryKind kind,
                             const ByteText& category, const ByteText& title);

// The kept position; nothing when there is none or the file does not read as one.
std::optional<ReadingPosition> loadReadingPosition(const ByteText& file);
[[nodiscard]] bool saveReadingPosition(const ByteText& file, const ReadingPosition& position);

}  // namespace lumora
