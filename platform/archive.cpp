#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#ifndef _WIN32
#include <locale.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/gbk.h"
#include "platform/files.h"
#include "platform/mapped_file.h"

namespace lumora {

namespace {

constexpr std::string_view kRar4Signature("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kRar5Signature("Rar!\x1A\x07\x01\x00", 8);
constexpr unsigned char kRar4FileHeader = 0x74;
constexpr unsigned char kRar4ServiceHeader = 0x7A;
constexpr unsigned char kRar4EndBlock = 0x7B;
constexpr unsigned kRar4LongBlock = 0x8000;
constexpr unsigned kRar4LargeFile = 0x0100;
constexpr std::uint64_t kRar5EndHeader = 5;
constexpr std::uint64_t kRar5HasExtra = 0x0001;
constexpr std::uint64_t kRar5HasData = 0x0002;

// The archive's bytes handed to libarchive from a position it may move (7z reads its headers at
// the end first); `ended` tells whether libarchive asked for bytes beyond the last one, which
// makes a failure a truncation rather than damage. A mapped file goes in blocks, and the pages
// before the block handed out last are given back as libarchive moves on (it only keeps the last
// block), so that a large file is never held whole.
struct MemorySource {
    std::string_view bytes;
    std::size_t position = 0;
    bool ended = false;
    const MappedFile* mapping = nullptr;
};

constexpr size_t kMappedBlock = size_t{1} << 20;

la_ssize_t readBlock(struct archive*, void* data, const void** buffer) {
    auto* source = static_cast<MemorySource*>(data);
    if (source->position >= source->bytes.size()) {
        source->ended = true;
        *buffer = nullptr;
        return 0;
    }
    *buffer = source->bytes.data() + source->position;
    std::size_t length = source->bytes.size() - source->position;
    if (source->mapping) {
        length = std::min(kMappedBlock, length);
        if (source->position >= kMappedBlock)
            source->mapping->release(source->position - kMappedBlock);
    }
    source->position += length;
    return static_cast<la_ssize_t>(length);
}

la_int64_t seekTo(struct archive*, void* data, la_int64_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(data);
    const auto size = static_cast<la_int64_t>(source->bytes.size());
    la_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<la_int64_t>(source->position);
    else if (whence == SEEK_END)
        base = size;
    const la_int64_t target = base + offset;
    if (target < 0)
        return ARCHIVE_FATAL;
    // Beyond the end is where a cut archive would go on: it reads as the end.
    source->position = static_cast<std::size_t>(std::min(target, size));
    if (target > size)
        source->ended = true;
    return static_cast<la_int64_t>(source->position);
}

la_int64_t skipAhead(struct archive* a, void* data, la_int64_t request) {
    auto* source = static_cast<MemorySource*>(data);
    const la_int64_t from = static_cast<la_int64_t>(source->position);
    return seekTo(a, data, request, SEEK_CUR) - from;
}

// libarchive turns names stored as UTF-16 (7z, zip's Unicode names) into the text of the
// thread's locale; in the "C" locale a Chinese name has none and is lost. The reading thread
// takes a UTF-8 locale while it reads, whatever the process's locale. Windows keeps such names
// as wide text and needs nothing.
class Utf8NamesWhileReading {
public:
#ifndef _WIN32
    Utf8NamesWhileReading() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8)
            previous_ = uselocale(utf8);
    }
    ~Utf8NamesWhileReading() {
        if (previous_)
            uselocale(previous_);
    }
    Utf8NamesWhileReading(const Utf8NamesWhileReading&) = delete;
    Utf8NamesWhileReading& operator=(const Utf8NamesWhileReading&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
#endif
};

struct ArchiveCloser {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<struct archive, ArchiveCloser>;

ArchiveHandle openReader(MemorySource& source) {
    ArchiveHandle a(archive_read_new());
    if (!a)
        return a;
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    // Zip is read as a stream, its entries in the order of their local headers, as before 7z
    // needed seeking; the central directory is not consulted.
    archive_read_support_format_zip_streamable(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_set_callback_data(a.get(), &source);
    archive_read_set_read_callback(a.get(), readBlock);
    archive_read_set_seek_callback(a.get(), seekTo);
    archive_read_set_skip_callback(a.get(), skipAhead);
    if (archive_read_open1(a.get()) != ARCHIVE_OK)
        a.reset();
    return a;
}

std::string errorText(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "";
}

// Wide text (UTF-32, or UTF-16 where wchar_t has 16 bits) as UTF-8; a lone surrogate becomes
// U+FFFD.
std::string utf8FromWide(const wchar_t* wide) {
    std::string out;
    for (; *wide; ++wide) {
        auto code = static_cast<std::uint32_t>(*wide);
        if (sizeof(wchar_t) == 2 && code >= 0xD800 && code <= 0xDBFF && wide[1] >= 0xDC00 &&
            wide[1] <= 0xDFFF) {
            code =
                0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[1]) - 0xDC00);
            ++wide;
        }
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            code = 0xFFFD;
        appendUtf8(out, code);
    }
    return out;
}

// The entry's name in both forms. RAR 4 names are the archive's own bytes (libarchive on a
// POSIX system passes them through unconverted); RAR 5 and others have a UTF-8 form.
void takeName(struct archive* a, struct archive_entry* entry, ArchiveEntry& out) {
    const bool rar4 = archive_format(a) == ARCHIVE_FORMAT_RAR;
    const char* utf8 = rar4 ? nullptr : archive_entry_pathname_utf8(entry);
    // 7z keeps its names as UTF-16, which libarchive hands out as UTF-8 only in a UTF-8 locale.
    const wchar_t* wide = rar4 || utf8 ? nullptr : archive_entry_pathname_w(entry);
    if (utf8 || wide) {
        out.utf8Name = utf8 ? std::string(utf8) : utf8FromWide(wide);
        out.name = ByteText(utf8ToGbk(out.utf8Name).value_or(std::string()));
        return;
    }
    std::string raw = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (rar4) {
        // libarchive turns every byte 5C of a RAR 4 name into '/', the trail byte of a GBK pair
        // (乗 is 81 5C) as well; '/' is never a trail byte, so after a lead byte it was 5C.
        for (size_t i = 0; i + 1 < raw.size(); ++i) {
            const auto b = static_cast<unsigned char>(raw[i]);
            if (b >= 0x81 && b <= 0xFE) {
                if (raw[i + 1] == '/')
                    raw[i + 1] = '\\';
                ++i;
            }
        }
    }
    out.name = ByteText(raw);
    out.utf8Name = gbkToUtf8Lenient(out.name.bytes());
}

// Whether the RAR 5 header chain that starts at the signature reaches the end-of-archive
// header inside the bytes. Only run after libarchive has read every header before it.
bool rar5EndHeaderPresent(std::string_view bytes) {
    const size_t signature = bytes.find(kRar5Signature);
    if (signature == std::string_view::npos)
        return false;
    size_t at = signature + kRar5Signature.size();
    auto vint = [&](size_t& pos, std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && pos < bytes.size(); shift += 7) {
            const auto b = static_cast<unsigned char>(bytes[pos++]);
            value |= std::uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    };
    while (at + 4 < bytes.size()) {
        size_t pos = at + 4;  // past the header's CRC-32
        std::uint64_t headerSize = 0, type = 0, flags = 0, extraSize = 0, dataSize = 0;
        if (!vint(pos, headerSize))
            return false;
        const size_t headerEnd = pos + headerSize;
        if (headerSize > bytes.size() || headerEnd > bytes.size())
            return false;
        if (!vint(pos, type) || !vint(pos, flags))
            return false;
        if (type == kRar5EndHeader)
            return true;
        if ((flags & kRar5HasExtra) && !vint(pos, extraSize))
            return false;
        if ((flags & kRar5HasData) && !vint(pos, dataSize))
            return false;
        if (dataSize > bytes.size() - headerEnd)
            return false;
        at = headerEnd + dataSize;
    }
    return false;
}

std::uint64_t little(std::string_view bytes, size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// Whether the RAR 4 block chain ends at the end of the bytes or with a complete end block:
// libarchive takes a block cut short at the very end for the end of the archive.
bool rar4BlocksComplete(std::string_view bytes) {
    const size_t signature = bytes.find(kRar4Signature);
    if (signature == std::string_view::npos)
        return false;
    size_t at = signature + kRar4Signature.size();
    while (at < bytes.size()) {
        constexpr size_t kBaseHeader = 7;  // CRC, type, flags, size
        if (bytes.size() - at < kBaseHeader)
            return false;
        const auto type = static_cast<unsigned char>(bytes[at + 2]);
        const auto flags = static_cast<unsigned>(little(bytes, at + 3, 2));
        const std::uint64_t headerSize = little(bytes, at + 5, 2);
        if (headerSize < kBaseHeader || headerSize > bytes.size() - at)
            return false;
        if (type == kRar4EndBlock)
            return true;
        std::uint64_t dataSize = 0;
        if (type == kRar4FileHeader || type == kRar4ServiceHeader) {
            if (headerSize < 32)
                return false;
            dataSize = little(bytes, at + 7, 4);
            if ((flags & kRar4LargeFile) && headerSize >= 36)
                dataSize |= little(bytes, at + 32, 4) << 32;
        } else if (flags & kRar4LongBlock) {
            if (headerSize < kBaseHeader + 4)
                return false;
            dataSize = little(bytes, at + 7, 4);
        }
        if (dataSize > bytes.size() - at - headerSize)
            return false;
        at += headerSize + dataSize;
    }
    return true;
}

// What one reading has used of its limits so far.
class Budget {
public:
    Budget(const ArchiveLimits& limits, std::size_t archiveBytes)
        : limits_(limits),
          total_(limits.allowedTotal(archiveBytes)),
          deadline_(std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(limits.milliseconds)) {}

    std::int64_t entryLimit() const { return std::min(limits_.entryBytes, total_); }
    // Counts `bytes` more of the entry that holds `entryBytes` now; the state it breaks, if any.
    std::optional<ArchiveState> take(std::int64_t entryBytes, std::int64_t bytes) {
        used_ += bytes;
        if (entryBytes > entryLimit() || used_ > total_)
            return ArchiveState::tooLarge;
        return late();
    }
    std::optional<ArchiveState> late() const {
        if (std::chrono::steady_clock::now() > deadline_)
            return ArchiveState::tooSlow;
        return std::nullopt;
    }
    std::size_t maxEntries() const { return limits_.entries; }

private:
    const ArchiveLimits& limits_;
    std::int64_t total_;
    std::int64_t used_ = 0;
    std::chrono::steady_clock::time_point deadline_;
};

// Reads the current entry's data to its end; the bytes go to `keep` when it is given. A bound
// broken on the way ends the reading with its state in `over`.
bool readEntryData(struct archive* a, std::int64_t& size, ByteData* keep, Budget& budget,
                   std::optional<ArchiveState>& over) {
    size = 0;
    for (;;) {
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(a, &block, &length, &offset);
        if (status == ARCHIVE_EOF)
            return true;
        if (status < ARCHIVE_WARN)
            return false;
        const std::int64_t end = offset + static_cast<std::int64_t>(length);
        // Sparse formats may skip ahead; a gap counts as data, for it reads as zero bytes.
        over = budget.take(std::max(size, end), std::max<std::int64_t>(0, end - size));
        if (over)
            return false;
        if (keep) {
            if (static_cast<std::int64_t>(keep->size()) < offset)
                keep->resize(static_cast<size_t>(offset), '\0');
            keep->append(static_cast<const char*>(block), length);
        }
        size = std::max(size, end);
    }
}

std::atomic<ReadingRunner> readingRunner{nullptr};

// Runs the reading where the program wants readings to run.
template <typename Result>
Result runReading(const std::function<Result()>& reading) {
    const ReadingRunner runner = readingRunner.load();
    if (!runner)
        return reading();
    std::optional<Result> result;
    runner([&] { result.emplace(reading()); });
    return result ? std::move(*result) : Result();
}

ArchiveState failure(const MemorySource& source) {
    return source.ended ? ArchiveState::truncated : ArchiveState::damaged;
}

// Reads every entry of the source's archive (the work of readArchive for bytes and files alike).
ArchiveReading readFrom(MemorySource& source, const WantedEntry& wanted,
                        const ArchiveLimits& limits);
std::optional<ByteData> entryDataHere(std::string_view bytes, std::size_t index);

}  // namespace

std::int64_t ArchiveLimits::allowedTotal(std::size_t archiveBytes) const {
    const auto size = static_cast<std::int64_t>(std::min<std::size_t>(archiveBytes, INT32_MAX));
    return std::min(totalBytes, std::max(smallArchiveAllowance, size * expansionRatio));
}

ArchiveReading readArchive(std::string_view bytes) {
    return readArchive(bytes, WantedEntry());
}

void setArchiveReadingRunner(ReadingRunner runner) {
    readingRunner.store(runner);
}

ArchiveReading readArchive(std::string_view bytes, const WantedEntry& wanted,
                           const ArchiveLimits& limits) {
    return runReading<ArchiveReading>([&] {
        MemorySource source{bytes};
        return readFrom(source, wanted, limits);
    });
}

namespace {

ArchiveReading readFrom(MemorySource& source, const WantedEntry& wanted,
                        const ArchiveLimits& limits) {
    const std::string_view bytes = source.bytes;
    ArchiveReading result;
    [[maybe_unused]] const Utf8NamesWhileReading utf8Names;
    Budget budget(limits, bytes.size());
    ArchiveHandle a = openReader(source);
    if (!a) {
        result.state = ArchiveState::notAnArchive;
        return result;
    }
    auto overBound = [&result](ArchiveState state, const char* detail) {
        result.state = state;
        result.detail = detail;
        return result;
    };
    const char* const tooLargeDetail = "expands beyond the bound of one reading";
    const char* const tooSlowDetail = "reading takes longer than a check may";
    bool anyFile = false;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (result.format.empty() && archive_format_name(a.get()))
            result.format = archive_format_name(a.get());
        if (status < ARCHIVE_WARN) {
            // A format that was never settled means the bytes are no archive at all.
            result.state =
                archive_format(a.get()) == 0 ? ArchiveState::notAnArchive : failure(source);
            result.detail = errorText(a.get());
            return result;
        }
        if (result.entries.size() >= budget.maxEntries())
            return overBound(ArchiveState::tooLarge, "more entries than one reading allows");
        if (budget.late())
            return overBound(ArchiveState::tooSlow, tooSlowDetail);
        ArchiveEntry item;
        takeName(a.get(), entry, item);
        item.isFile = archive_entry_filetype(entry) == AE_IFREG;
        const bool declared = archive_entry_size_is_set(entry);
        const std::int64_t declaredSize = archive_entry_size(entry);
        // A size the header gives already beyond the bound is not worth expanding.
        if (declared && declaredSize > budget.entryLimit()) {
            result.entries.push_back(item);
            return overBound(ArchiveState::tooLarge, tooLargeDetail);
        }
        ByteData data;
        const bool keep = wanted && item.isFile && wanted(item);
        if (keep && declared && declaredSize > 0)
            data.reserve(static_cast<size_t>(declaredSize));
        std::optional<ArchiveState> over;
        if (!readEntryData(a.get(), item.size, keep ? &data : nullptr, budget, over)) {
            result.entries.push_back(item);
            if (over)
                return overBound(*over,
                                 *over == ArchiveState::tooLarge ? tooLargeDetail : tooSlowDetail);
            result.state = failure(source);
            result.detail = errorText(a.get());
            return result;
        }
        if (keep && (!result.keptIndex || item.size > result.entries[*result.keptIndex].size)) {
            result.keptIndex = result.entries.size();
            result.kept = std::move(data);
        }
        result.entries.push_back(item);
        if (item.isFile && declared && item.size != declaredSize) {
            result.state = failure(source);
            result.detail = "entry shorter than its header says";
            return result;
        }
        anyFile = anyFile || item.isFile;
    }
    if (result.format.empty() && archive_format_name(a.get()))
        result.format = archive_format_name(a.get());
    if (archive_format(a.get()) == 0) {
        result.state = ArchiveState::notAnArchive;
    } else if (archive_format(a.get()) == ARCHIVE_FORMAT_RAR_V5 && !rar5EndHeaderPresent(bytes)) {
        result.state = ArchiveState::truncated;
        result.detail = "no end-of-archive header";
    } else if (archive_format(a.get()) == ARCHIVE_FORMAT_RAR && !rar4BlocksComplete(bytes)) {
        result.state = ArchiveState::truncated;
        result.detail = "last block cut short";
    } else {
        result.state = anyFile ? ArchiveState::whole : ArchiveState::noEntries;
    }
    return result;
}

}  // namespace

ArchiveReading readArchiveFile(const ByteText& path) {
    // The file is read where the archive is: a large file on a slow disk takes its time too.
    return runReading<ArchiveReading>([&path] {
        const MappedFile file(path);
        if (!file.isOpen())
            return ArchiveReading();
        MemorySource source{file.bytes()};
        source.mapping = &file;
        return readFrom(source, WantedEntry(), ArchiveLimits());
    });
}

bool isWholeArchive(std::string_view bytes) {
    return readArchive(bytes).whole();
}

std::optional<ByteData> archiveEntryData(std::string_view bytes, std::size_t index) {
    return runReading<std::optional<ByteData>>([&] { return entryDataHere(bytes, index); });
}

namespace {

std::optional<ByteData> entryDataHere(std::string_view bytes, std::size_t index) {
    const ArchiveLimits limits;
    [[maybe_unused]] const Utf8NamesWhileReading utf8Names;
    Budget budget(limits, bytes.size());
    MemorySource source{bytes};
    ArchiveHandle a = openReader(source);
    if (!a)
        return std::nullopt;
    for (std::size_t at = 0; at < budget.maxEntries(); ++at) {
        struct archive_entry* entry = nullptr;
        if (archive_read_next_header(a.get(), &entry) < ARCHIVE_WARN || !entry)
            return std::nullopt;
        ByteData data;
        std::int64_t size = 0;
        std::optional<ArchiveState> over;
        if (!readEntryData(a.get(), size, at == index ? &data : nullptr, budget, over))
            return std::nullopt;
        if (at == index)
            return data;
    }
    return std::nullopt;
}

}  // namespace

ByteText archiveStateText(ArchiveState state) {
    switch (state) {
        case ArchiveState::whole:
            return ByteText();
        case ArchiveState::missing:
            return gbk("文件不存在");
        case ArchiveState::notAnArchive:
            return gbk("不是压缩文件");
        case ArchiveState::truncated:
            return gbk("压缩文件不完整");
        case ArchiveState::damaged:
            return gbk("压缩文件已损坏");
        case ArchiveState::noEntries:
            return gbk("压缩文件中没有文件");
        case ArchiveState::tooLarge:
            return gbk("压缩文件解压后过大");
        case ArchiveState::tooSlow:
            return gbk("压缩文件检查超时");
    }
    return ByteText();
}

}  // namespace lumora
