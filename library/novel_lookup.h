#pragma once

// A harvested novel found by its title, and what the library records about it: the author
// (novel record), the synopsis (synopsis file) and the cover.

#include <optional>

#include "core/byte_text.h"
#include "core/library_layout.h"
#include "core/site_profile.h"

namespace lumora {

struct NovelPlace {
    CategoryKind kind = CategoryKind::finished;
    ByteText category;
    ByteText title;
    ByteText archive;  // the archive's full path
};

// The novel of that title whose archive is in the library (a file that is not empty): the one
// the library index names when it fits the kind and category asked for, else the first found
// in the archive folders (finished, then ongoing, in table order) that fits them. Nothing when
// there is none.
std::optional<NovelPlace> findNovel(const LibraryLayout& layout, const SiteProfile& profile,
                                    const ByteText& title,
                                    std::optional<CategoryKind> kind = std::nullopt,
                                    const ByteText& category = ByteText());

struct NovelRecords {
    ByteText author;
    ByteText synopsis;
    ByteData cover;  // empty when the library has none
};

NovelRecords readNovelRecords(const LibraryLayout& layout, const NovelPlace& novel);

}  // namespace lumora
