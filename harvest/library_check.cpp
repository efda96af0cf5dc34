/*
 * Lists the library's .rar archives by kind and category, then reads each one to learn its state.
 * libraryArchives walks finished before ongoing and each kind's category table in order, filters
 * by the optional kind and index, and sorts each folder's names. checkArchives reads the archives
 * in that order and reports each one through an optional callback.
 */
#include "harvest/library_check.h"

#include <algorithm>

#include "core/path.h"
#include "platform/files.h"

namespace lumora {

std::vector<LibraryArchive> libraryArchives(const LibraryLayout& layout, const SiteProfile& profile,
                                            std::optional<CategoryKind> kind,
                                            std::optional<int> categoryIndex) {
    std::vector<LibraryArchive> archives;
    for (const CategoryKind each : {CategoryKind::finished, CategoryKind::ongoing}) {
        // An absent filter takes every kind and category; an index outside the table, or a
        // negative one, matches nothing and gives an empty list.
        if (kind && *kind != each)
            continue;
        const std::vector<Category>& table = profile.categories(each);
        for (size_t i = 0; i < table.size(); ++i) {
            if (categoryIndex && *categoryIndex != static_cast<int>(i))
                continue;
            const ByteText folder = layout.archiveDir(each, table[i].name);
            std::vector<ByteText> names = listFiles(folder, ByteText("*.rar"));
            std::sort(names.begin(), names.end(), fileBoxOrder);
            for (const ByteText& name : names)
                archives.push_back({each, table[i].name, joinPath(folder, name)});
        }
    }
    return archives;
}

std::vector<ArchiveFinding> checkArchives(
    const std::vector<LibraryArchive>& archives,
    const std::function<void(const ArchiveFinding&, size_t done)>& checked) {
    std::vector<ArchiveFinding> findings;
    findings.reserve(archives.size());
    for (const LibraryArchive& archive : archives) {
        // The callback's count is the number of findings so far, 1 for the first archive, so a
        // caller can set it against archives.size().
        findings.push_back({archive, readArchiveFile(archive.path).state});
        if (checked)
            checked(findings.back(), findings.size());
    }
    return findings;
}

}  // namespace lumora
