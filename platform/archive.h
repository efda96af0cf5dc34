#pragma once

// Reading archives whole (libarchive): every entry is read to its end before an archive counts
// as whole, so a download cut short, a page that is no archive or a file broken on disk is told
// apart from a novel's archive.
//
// Whole means all of this:
// - libarchive recognises the format (RAR 4, RAR 5, zip, 7z) and reads every header and every
//   entry's data to its end without an error;
// - at least one entry is a file;
// - a RAR 5 archive ends with its end-of-archive header (RAR 5 always writes one; without the
//   check, an archive cut right after its main header or between two entries reads as whole).
//   A RAR 4 archive may lack its end block: one whose blocks end exactly at the end of the data
//   is whole without it, while a block cut short there (libarchive takes that for the end) is not.
//
// What it cannot see: libarchive 3.6.2 does not compare a stored (uncompressed) RAR entry's data
// with the entry's CRC-32, so bytes changed inside a stored RAR entry go unnoticed; a RAR 4
// archive cut exactly between two blocks (between two entries, or right before its end block)
// reads as a whole archive of the entries before the cut. Compressed entries are checked by
// their formats' own checksums.
//
// Names: RAR 4 stores names as GBK bytes, RAR 5 as UTF-8. Every entry gives both forms: `name`
// in GBK (the programs' text) and `utf8Name`; folders are separated by '/'. Names of the other
// formats are taken as UTF-8 where libarchive has them so, otherwise as GBK bytes.
//
// Nothing here throws and nothing depends on the process's locale.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_text.h"

namespace lumora {

enum class ArchiveState {
    whole,
    missing,       // no file of that name, or it cannot be read
    notAnArchive,  // no format recognised: an empty file, an HTML page, random bytes
    truncated,     // the data ends before the archive does
    damaged,       // a header or an entry's data is broken inside the data
    noEntries,     // reads to its end but holds no file
};

struct ArchiveEntry {
    ByteText name;          // GBK; empty when the name has no GBK form
    std::string utf8Name;   // UTF-8; bytes that decode to no character become U+FFFD
    std::int64_t size = 0;  // bytes read from the entry
    bool isFile = true;     // false for directories and other non-file entries
};

struct ArchiveReading {
    ArchiveState state = ArchiveState::missing;
    std::vector<ArchiveEntry> entries;  // the entries read before the end or the failure
    std::string format;                 // libarchive's name of the format, e.g. "RAR5"
    std::string detail;                 // libarchive's message, English, for logs; may be empty
    // With a chooser (readArchive's second form): the entry whose data was kept, and that data.
    std::optional<std::size_t> keptIndex;
    ByteData kept;

    bool whole() const { return state == ArchiveState::whole; }
};

// Reads every entry of the archive held in memory.
ArchiveReading readArchive(std::string_view bytes);
// The same, keeping in the same pass the data of the largest file entry that `wanted` accepts
// (the first of equal size), for a caller that needs one entry's bytes and the archive whole.
using WantedEntry = std::function<bool(const ArchiveEntry&)>;
ArchiveReading readArchive(std::string_view bytes, const WantedEntry& wanted);
// The same for a file (GBK path, as every path of the programs).
ArchiveReading readArchiveFile(const ByteText& path);
// Whether the bytes are a whole archive (readArchive(bytes).whole()).
bool isWholeArchive(std::string_view bytes);

// The data of entry `index` (in the order of ArchiveReading::entries); nothing when the archive
// does not reach that entry's end.
std::optional<ByteData> archiveEntryData(std::string_view bytes, std::size_t index);

// Why an archive is not whole, in the programs' words (GBK): "不是压缩文件", "压缩文件不完整",
// "压缩文件已损坏", "压缩文件中没有文件", "文件不存在"; empty for a whole archive.
ByteText archiveStateText(ArchiveState state);

}  // namespace lumora
