#pragma once

// A novel's archive: a stored RAR archive (RAR 4 for novels of even ordinal, RAR 5 for odd) of
// exactly the size the catalogue gives, holding "<title>.txt", the novel's GBK text of
// chapterCount() chapters, and for every third novel a small second file. Everything depends
// only on the catalogue's seed and the novel.

#include <cstdint>
#include <string>

#include "core/byte_text.h"
#include "tools/demo-site/catalogue.h"
#include "tools/demo-site/rar_writer.h"

namespace lumora::demo {

inline constexpr char kRarSignature[] = "Rar!\x1A\x07";  // the first six bytes of both versions
inline constexpr int kRarSignatureLength = 6;

RarVersion archiveVersion(const NovelEntry& novel);
// Chapter headings ("第N章 " and a name, each on its own line) in the novel's text.
int chapterCount(const NovelEntry& novel);
// The text file's name as the archive stores it: GBK for RAR 4, UTF-8 for RAR 5.
std::string textFileName(const NovelEntry& novel);
// Whether the archive also holds the small second file, after the text.
bool hasSecondFile(const NovelEntry& novel);

ByteData archiveBytes(const NovelEntry& novel, std::uint64_t seed);
// The same novel's archive written for a text half as long again, cut at the catalogue's size:
// the size test passes, the archive is not whole.
ByteData cutArchiveBytes(const NovelEntry& novel, std::uint64_t seed);
// An HTML page of exactly the archive's size, as a site may send in its place with status 200.
ByteData htmlInPlaceOfArchive(const NovelEntry& novel);

}  // namespace lumora::demo
