#pragma once

// What the site said of each archive we downloaded (its ETag and Last-Modified), so that a
// harvest that downloads a novel again asks for the archive only when it has changed. Kept in a
// file of our own beside the library, never in the library's records: one line per archive,
// "<archive path>\t<size>\t<ETag>\t<Last-Modified>".

#include <cstdint>
#include <map>
#include <optional>

#include "core/byte_text.h"
#include "core/library_layout.h"
#include "platform/http.h"

namespace lumora {

// The file in the run directory that holds the versions.
ByteText archiveVersionsFile(const LibraryLayout& layout);

class ArchiveVersions {
public:
    // Reads the file; a missing or unreadable file, and lines that make no sense, give nothing.
    explicit ArchiveVersions(ByteText file);

    // The version the archive at path was downloaded in, when the file there is still the one
    // downloaded then (the same size).
    std::optional<BodyVersion> known(const ByteText& path) const;
    // Records the version of the archive just stored at path; a version that cannot be asked
    // with, or none, forgets the path.
    void stored(const ByteText& path, std::int64_t size, const BodyVersion& version);
    // Writes the file when something changed; false when it could not be written.
    bool save();

private:
    struct Entry {
        std::int64_t size;
        BodyVersion version;
    };
    ByteText file_;
    std::map<std::string, Entry> entries_;  // by the archive path's bytes
    bool changed_ = false;
};

}  // namespace lumora
