/*
 * Finds where a harvested novel of a given title lies in the library and reads its author,
 * synopsis and cover. findNovel scans the archive folders of every category the site profile lists
 * and, when a title is held in more than one, settles on the archive the library index names.
 * readNovelRecords takes the place findNovel returns and reads the records the library layout
 * keeps for it.
 */
#include "library/novel_lookup.h"

#include "platform/files.h"
#include "platform/ini_file.h"

namespace lumora {

std::optional<NovelPlace> findNovel(const LibraryLayout& layout, const SiteProfile& profile,
                                    const ByteText& title, std::optional<CategoryKind> kind,
                                    const ByteText& category) {
    if (title.empty())
        return std::nullopt;
    std::vector<NovelPlace> candidates;
    // Finished categories are tried before ongoing ones, so when the index settles nothing a
    // finished archive comes first.
    for (const CategoryKind each : {CategoryKind::finished, CategoryKind::ongoing}) {
        if (kind && *kind != each)
            continue;
        for (const Category& c : profile.categories(each)) {
            if (c.name.empty() || (!category.empty() && c.name != category))
                continue;
            const ByteText archive = layout.archive(each, c.name, title);
            // A zero-length file does not count as a harvested archive, so it never becomes a
            // candidate.
            if (!archive.empty() && fileSize(archive) > 0)
                candidates.push_back({each, c.name, title, archive});
        }
    }
    if (candidates.empty())
        return std::nullopt;
    // Of two novels with one title, the index names the one harvested last.
    const ByteText indexed = iniRead(layout.libraryIndex(), LibraryLayout::indexSection(), title);
    for (const NovelPlace& candidate : candidates) {
        if (candidate.archive == indexed)
            return candidate;
    }
    // When the index has no entry, or its entry names none of the candidates, the first one found
    // is returned.
    return candidates.front();
}

NovelRecords readNovelRecords(const LibraryLayout& layout, const NovelPlace& novel) {
    NovelRecords records;
    const ByteText record = layout.novelRecord(novel.kind, novel.category, novel.title);
    records.author = iniRead(record, novel.title, LibraryLayout::authorKey());
    // A title taken from a file name ("谁是凶手？") may stand for one with the characters no name
    // holds ("谁是凶手?"), which is the record's section.
    const ByteText halfWidth = halfWidthTitle(novel.title);
    if (records.author.empty() && halfWidth != novel.title)
        records.author = iniRead(record, halfWidth, LibraryLayout::authorKey());
    // The synopsis and cover are read whether or not an author was found.
    records.synopsis =
        synopsisFromFile(readFile(layout.synopsisFile(novel.kind, novel.category, novel.title)));
    records.cover = readFile(layout.cover(novel.title));
    return records;
}

}  // namespace lumora
