#pragma once

// Reading archives whole (libarchive): every entry is read to its end before an archive counts
// as whole, so a download cut short, a page that is no archive or a file broken on disk is told
// apart from a novel's archive.
//
// Whole means all of this:
// - libarchive recognises the format (RAR 4, RAR 5, zip, 7z) and reads every header and every
//   entry's data to its end without an error;
// - it stays within the bounds of ArchiveLimits: what it expands to (each entry and all of them
//   together, absolutely and relative to the archive's size), how many entries it has, and how
//   long reading it takes. A novel never comes near them; a crafted archive that expands a few
//   hundred bytes to gigabytes stops at them instead of taking the machine's memory and time;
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
    tooLarge,      // expands beyond a bound, or has more entries than one allows
    tooSlow,       // reading it takes longer than a check may
};

// The bounds of one reading. The defaults are far beyond any novel's archive (a 10 MB text is a
// large novel, and it compresses to a few MB) and far below what hurts the machine.
struct ArchiveLimits {
    std::int64_t entryBytes = 64LL << 20;   // one entry's data, absolutely
    std::int64_t totalBytes = 128LL << 20;  // all entries' data together, absolutely
    // All entries together relative to the archive's size, and the allowance a small archive
    // has whatever its size: highly repetitive text compresses well, but not 100 times.
    std::int64_t expansionRatio = 100;
    std::int64_t smallArchiveAllowance = 8LL << 20;
    std::size_t entries = 10000;
    int milliseconds = 20000;  // reading the whole archive, its headers and data

    // What all entries together may expand to for an archive of archiveBytes bytes.
    std::int64_t allowedTotal(std::size_t archiveBytes) const;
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

// Reads every entry of the archive held in memory (the bytes may be any size: the reader seeks
// within them, as 7z needs).
ArchiveReading readArchive(std::string_view bytes);
// The same, keeping in the same pass the data of the largest file entry that `wanted` accepts
// (the first of equal size), for a caller that needs one entry's bytes and the archive whole.
using WantedEntry = std::function<bool(const ArchiveEntry&)>;
// `wanted` is called on the thread the reading runs on (see setArchiveReadingRunner).
// The kept data is never more than limits.entryBytes: a larger entry makes the archive tooLarge.
ArchiveReading readArchive(std::string_view bytes, const WantedEntry& wanted,
                           const ArchiveLimits& limits = ArchiveLimits());
// The same for a file (GBK path, as every path of the programs).
ArchiveReading readArchiveFile(const ByteText& path);
// Whether the bytes are a whole archive (readArchive(bytes).whole()).
bool isWholeArchive(std::string_view bytes);

// The data of entry `index` (in the order of ArchiveReading::entries); nothing when the archive
// does not reach that entry's end or goes beyond the default limits before it.
std::optional<ByteData> archiveEntryData(std::string_view bytes, std::size_t index);

// Where readings run. By default on the calling thread; a program with windows has them run on
// a worker thread while its window thread keeps answering (platform/desktop/off_thread.h), so
// that no archive, however slow to read, freezes a window. The runner calls `reading` once and
// returns when it has returned.
using ReadingRunner = void (*)(const std::function<void()>& reading);
void setArchiveReadingRunner(ReadingRunner runner);

// Why an archive is not whole, in the programs' words (GBK): "不是压缩文件", "压缩文件不完整",
// "压缩文件已损坏", "压缩文件中没有文件", "文件不存在"; empty for a whole archive.
ByteText archiveStateText(ArchiveState state);

}  // namespace lumora
