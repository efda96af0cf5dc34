#pragma once

// Checking the library's archives: which files the check reads, and what it found for each.

#include <functional>
#include <optional>
#include <vector>

#include "core/byte_text.h"
#include "core/library_layout.h"
#include "core/site_profile.h"
#include "platform/archive.h"

namespace lumora {

struct LibraryArchive {
    CategoryKind kind = CategoryKind::finished;
    ByteText category;  // display name
    ByteText path;
};

// The .rar files of the library's category folders: both kinds or one, every category of the
// profile or one (an index into the kind's table), in the order of the profile's tables and, in a
// folder, of a file box.
std::vector<LibraryArchive> libraryArchives(const LibraryLayout& layout, const SiteProfile& profile,
                                            std::optional<CategoryKind> kind,
                                            std::optional<int> categoryIndex);

struct ArchiveFinding {
    LibraryArchive archive;
    ArchiveState state = ArchiveState::whole;
};

// Reads every archive in turn; `checked` hears of each one as it is done.
std::vector<ArchiveFinding> checkArchives(
    const std::vector<LibraryArchive>& archives,
    const std::function<void(const ArchiveFinding&, size_t done)>& checked = {});

}  // namespace lumora
