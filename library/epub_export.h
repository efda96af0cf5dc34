#pragma once

// A harvested novel exported as an EPUB book: its text and chapters from the archive, title,
// author, synopsis and cover from the library's records. Nothing is written unless the archive
// is whole and holds a text; the book is written whole or not at all.

#include <ctime>
#include <string>

#include "core/byte_text.h"
#include "core/library_layout.h"
#include "library/novel_lookup.h"

namespace lumora {

enum class EpubExportState {
    written,
    archiveNotWhole,
    noText,
    notWritten,  // the book could not be made or the file not written
};

struct EpubExport {
    EpubExportState state = EpubExportState::notWritten;
    int chapters = 0;
    std::string message;  // what to tell the user, UTF-8
};

EpubExport exportNovelEpub(const LibraryLayout& layout, const NovelPlace& novel,
                           const ByteText& outputPath, std::time_t now = std::time(nullptr));

}  // namespace lumora
