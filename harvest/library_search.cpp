#include "harvest/library_search.h"

#include "platform/files.h"
#include "platform/ini_file.h"

namespace lumora {

ByteText findTitleArchive(const LibraryLayout& layout, const SiteProfile& profile,
                          const ByteText& title) {
    // Only what the browser will open: a file that is not empty and really lies inside the
    // library, links resolved. An index entry that leads out of it is no find.
    const ByteText library = layout.libraryDir();
    const auto isThere = [&library](const ByteText& path) {
        return !path.empty() && fileSize(path) > 0 && realFileInside(path, library).has_value();
    };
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
