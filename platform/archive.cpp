#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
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

// The archive's bytes handed to libarchive in one block; `ended` tells whether libarchive asked
// for more after the last byte, which makes a failure a truncation rather than damage.
// A mapped file goes in blocks instead, and the pages before the block handed out last are given
// back as libarchive moves on (it only keeps the last block), so that a large file is never
// held whole.
struct MemorySource {
    std::string_view bytes;
    bool handedOut = false;
    bool ended = false;
    const MappedFile* mapping = nullptr;
    size_t offset = 0;  // of the next block, for a mapped file
};

constexpr size_t kMappedBlock = size_t{1} << 20;

la_ssize_t readBlock(struct archive*, void* data, const void** buffer) {
    auto* source = static_cast<MemorySource*>(data);
    if (source->mapping) {
        if (source->offset >= source->bytes.size()) {
            source->ended = true;
            *buffer = nullptr;
            return 0;
        }
        if (source->offset >= kMappedBlock)
            source->mapping->release(source->offset - kMappedBlock);
        const size_t length = std::min(kMappedBlock, source->bytes.size() - source->offset);
        *buffer = source->bytes.data() + source->offset;
        source->offset += length;
        return static_cast<la_ssize_t>(length);
    }
    if (source->handedOut || source->bytes.empty()) {
        source->ended = true;
        *buffer = nullptr;
        return 0;
    }
    source->handedOut = true;
    *buffer = source->bytes.data();
    return static_cast<la_ssize_t>(source->bytes.size());
}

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
    archive_read_support_format_zip(a.get());
    archive_read_support_format_7zip(a.get());
    if (archive_read_open(a.get(), &source, nullptr, readBlock, nullptr) != ARCHIVE_OK)
        a.reset();
    return a;
}

std::string errorText(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "";
}

// The entry's name in both forms. RAR 4 names are the archive's own bytes (libarchive on a
// POSIX system passes them through unconverted); RAR 5 and others have a UTF-8 form.
void takeName(struct archive* a, struct archive_entry* entry, ArchiveEntry& out) {
    const bool rar4 = archive_format(a) == ARCHIVE_FORMAT_RAR;
    const char* utf8 = rar4 ? nullptr : archive_entry_pathname_utf8(entry);
    if (utf8) {
        out.utf8Name = utf8;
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

// Reads the current entry's data to its end; the bytes go to `keep` when it is given.
bool readEntryData(struct archive* a, std::int64_t& size, ByteData* keep) {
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
        if (keep) {
            // Sparse formats may skip ahead; the gap reads as zero bytes.
            if (static_cast<std::int64_t>(keep->size()) < offset)
                keep->resize(static_cast<size_t>(offset), '\0');
            keep->append(static_cast<const char*>(block), length);
        }
        size = std::max<std::int64_t>(size, offset + static_cast<std::int64_t>(length));
    }
}

ArchiveState failure(const MemorySource& source) {
    return source.ended ? ArchiveState::truncated : ArchiveState::damaged;
}

// Reads every entry of the source's archive (readArchive's work for bytes and files alike).
ArchiveReading readFrom(MemorySource& source, const WantedEntry& wanted);

}  // namespace

ArchiveReading readArchive(std::string_view bytes) {
    return readArchive(bytes, WantedEntry());
}

ArchiveReading readArchive(std::string_view bytes, const WantedEntry& wanted) {
    MemorySource source{bytes};
    return readFrom(source, wanted);
}

namespace {

ArchiveReading readFrom(MemorySource& source, const WantedEntry& wanted) {
    const std::string_view bytes = source.bytes;
    ArchiveReading result;
    ArchiveHandle a = openReader(source);
    if (!a) {
        result.state = ArchiveState::notAnArchive;
        return result;
    }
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
        ArchiveEntry item;
        takeName(a.get(), entry, item);
        item.isFile = archive_entry_filetype(entry) == AE_IFREG;
        const bool declared = archive_entry_size_is_set(entry);
        const std::int64_t declaredSize = archive_entry_size(entry);
        ByteData data;
        const bool keep = wanted && item.isFile && wanted(item);
        if (!readEntryData(a.get(), item.size, keep ? &data : nullptr)) {
            result.entries.push_back(item);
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
    const MappedFile file(path);
    if (!file.isOpen())
        return {};
    MemorySource source{file.bytes()};
    source.mapping = &file;
    return readFrom(source, WantedEntry());
}

bool isWholeArchive(std::string_view bytes) {
    return readArchive(bytes).whole();
}

std::optional<ByteData> archiveEntryData(std::string_view bytes, std::size_t index) {
    MemorySource source{bytes};
    ArchiveHandle a = openReader(source);
    if (!a)
        return std::nullopt;
    for (std::size_t at = 0;; ++at) {
        struct archive_entry* entry = nullptr;
        if (archive_read_next_header(a.get(), &entry) < ARCHIVE_WARN || !entry)
            return std::nullopt;
        ByteData data;
        std::int64_t size = 0;
        if (!readEntryData(a.get(), size, at == index ? &data : nullptr))
            return std::nullopt;
        if (at == index)
            return data;
    }
}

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
    }
    return ByteText();
}

}  // namespace lumora
