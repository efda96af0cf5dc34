#include "harvest/library_search.h"

#include "platform/files.h"
#include "platform/ini_file.h"

namespace lumora {

ByteText findTitleArchive(const LibraryLayout& layout, const SiteProfile& profile,
                          const ByteText& title) {
    const auto isThere = [](const ByteText& path) { return !path.empty() && fileSize(path) > 0; };
    const ByteText indexed = iniRead(layout.libraryIndex(), LibraryLayout::indexSection(), title);
    if (isThere(indexed))
        return indexed;
    for (const CategoryKind kind : {CategoryKind::finished, CategoryKind::ongoing}) {
        for (const Category& category : profile.categories(kind)) {
            const ByteText archive = layout.archive(kind, category.name, title);
            if (isThere(archive))
                return archive;
        }
    }
    return {};
}

}  // namespace lumora
