#pragma once

// A harvested novel exported as an EPUB book: its text and chapters from the archive, title,
// author, synopsis and cover from the library's records. Nothing is written unless the archive
// is whole and holds a text; the book is written whole or not at all.

#include <ctime>
#include <optional>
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

// The refusal exportNovelEpub would give for the novel's archive (not whole, or no text in it),
// so that a window can say it before it asks where to save; nothing when the archive can be
// exported.
std::optional<EpubExport> epubExportRefusal(const NovelPlace& novel);

EpubExport exportNovelEpub(const LibraryLayout& layout, const NovelPlace& novel,
                           const ByteText& outputPath, std::time_t now = std::time(nullptr));

}  // namespace lumora
