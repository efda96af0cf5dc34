#pragma once

// A novel's text taken from its archive: the text entry chosen, decoded and cut into chapters.
//
// The text entry is the largest ".txt" file of the archive (any letter case). Archives of web
// novels often carry a small notice or advertisement beside the novel; the novel is by far the
// largest text, so the others are left out, and the reader names the entry it shows.

#include <string>
#include <string_view>
#include <vector>

#include "core/byte_text.h"
#include "library/chapters.h"
#include "library/text_decoding.h"
#include "platform/archive.h"

namespace lumora {

enum class NovelTextState {
    ready,
    archiveNotWhole,  // the archive is missing, cut short, damaged or no archive
    noTextEntry,      // a whole archive without a ".txt" file
};

struct NovelText {
    NovelTextState state = NovelTextState::ready;
    ArchiveState archiveState = ArchiveState::whole;
    std::string entryName;  // UTF-8
    int textEntries = 0;    // ".txt" files in the archive
    DecodedText text;
    std::vector<Chapter> chapters;

    std::string_view body(const Chapter& chapter) const {
        return std::string_view(text.utf8).substr(chapter.begin, chapter.end - chapter.begin);
    }
};

// The text of a novel from its text file's bytes.
NovelText novelTextFromBytes(std::string_view textBytes);
// The text of a novel from the bytes of its archive.
NovelText novelTextFromArchive(std::string_view archiveBytes);
// The same for an archive file (GBK path).
NovelText readNovelText(const ByteText& archivePath);

// What the reader and the export say about a text, in UTF-8; empty when there is nothing to
// say: why there is no text, that the bytes fit no encoding, that other text entries were left.
std::string novelTextNote(const NovelText& novel);

}  // namespace lumora
