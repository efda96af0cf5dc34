#include "library/epub_container.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>

namespace lumora {

namespace {

constexpr std::string_view kMimetype = "application/epub+zip";

la_ssize_t appendToBuffer(struct archive*, void* buffer, const void* data, size_t size) {
    static_cast<ByteData*>(buffer)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

struct ArchiveWriterFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

bool writeEntry(struct archive* zip, const std::string& name, std::string_view data) {
    const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(entry.get(), std::time(nullptr), 0);
    if (archive_write_header(zip, entry.get()) != ARCHIVE_OK)
        return false;
    if (!data.empty() &&
        archive_write_data(zip, data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
        return false;
    return archive_write_finish_entry(zip) == ARCHIVE_OK;
}

std::uint16_t get16(const ByteData& z, size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(z[at]) |
                                      static_cast<unsigned char>(z[at + 1]) << 8);
}
std::uint32_t get32(const ByteData& z, size_t at) {
    return get16(z, at) | static_cast<std::uint32_t>(get16(z, at + 2)) << 16;
}
void put16(ByteData& z, size_t at, std::uint16_t v) {
    z[at] = static_cast<char>(v & 0xFF);
    z[at + 1] = static_cast<char>(v >> 8);
}
void put32(ByteData& z, size_t at, std::uint32_t v) {
    put16(z, at, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(z, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// libarchive gives every local header its time and owner extra fields, and the stored
// "mimetype" entry a data descriptor (its CRC and sizes after the data, flag bit 3). EPUB forbids
// any extra field on that first entry, and a reader that reads the ZIP as a stream (Java's
// ZipInputStream, on which many reading apps are built) refuses a stored entry whose sizes are not
// in its local header. So the first entry is rewritten: its CRC and sizes, taken from the central
// directory, go into its local header, the flag, the extra field and the descriptor go, and every
// offset behind them moves.
bool tidyFirstEntry(ByteData& zip) {
    constexpr size_t kLocalHeader = 30;
    constexpr size_t kCentralHeader = 46;
    constexpr size_t kEndRecord = 22;
    constexpr std::uint16_t kDescriptorFlag = 0x0008;
    if (zip.size() < kLocalHeader + kEndRecord || zip.compare(0, 4, "PK\3\4") != 0)
        return false;
    const size_t end = zip.size() - kEndRecord;  // the container has no comment
    if (zip.compare(end, 4, "PK\5\6") != 0)
        return false;
    const std::uint16_t entries = get16(zip, end + 10);
    const std::uint32_t directory = get32(zip, end + 16);
    if (entries == 0 || directory + kCentralHeader > end ||
        zip.compare(directory, 4, "PK\1\2") != 0)
        return false;
    // The first entry's record in the central directory, and where the second entry begins.
    const std::uint32_t crc = get32(zip, directory + 16);
    const std::uint32_t compressed = get32(zip, directory + 20);
    const std::uint32_t uncompressed = get32(zip, directory + 24);
    const size_t firstRecordEnd = directory + kCentralHeader + get16(zip, directory + 28) +
                                  get16(zip, directory + 30) + get16(zip, directory + 32);
    size_t next = directory;
    if (entries > 1) {
        if (firstRecordEnd + kCentralHeader > end || zip.compare(firstRecordEnd, 4, "PK\1\2") != 0)
            return false;
        next = get32(zip, firstRecordEnd + 42);
    }
    const size_t nameLength = get16(zip, 26);
    const size_t extraLength = get16(zip, 28);
    const size_t dataStart = kLocalHeader + nameLength + extraLength;
    const size_t dataEnd = dataStart + compressed;
    if (dataEnd > next || get16(zip, 8) != 0)  // stored, as written
        return false;
    const size_t descriptorLength = next - dataEnd;

    zip.erase(dataEnd, descriptorLength);
    zip.erase(kLocalHeader + nameLength, extraLength);
    const std::uint16_t flags = get16(zip, 6) & ~kDescriptorFlag;
    put16(zip, 6, flags);
    put32(zip, 14, crc);
    put32(zip, 18, compressed);
    put32(zip, 22, uncompressed);
    put16(zip, 28, 0);

    const size_t removed = extraLength + descriptorLength;
    const size_t endRecord = end - removed;
    const std::uint32_t movedDirectory = directory - static_cast<std::uint32_t>(removed);
    put32(zip, endRecord + 16, movedDirectory);
    size_t at = movedDirectory;
    for (std::uint16_t i = 0; i < entries; ++i) {
        if (at + kCentralHeader > endRecord || zip.compare(at, 4, "PK\1\2") != 0)
            return false;
        if (i == 0) {
            put16(zip, at + 8, static_cast<std::uint16_t>(get16(zip, at + 8) & ~kDescriptorFlag));
        } else {
            put32(zip, at + 42, get32(zip, at + 42) - static_cast<std::uint32_t>(removed));
        }
        at += kCentralHeader + get16(zip, at + 28) + get16(zip, at + 30) + get16(zip, at + 32);
    }
    return true;
}

}  // namespace

std::optional<ByteData> packEpubContainer(const std::vector<ContainerEntry>& entries) {
    ByteData bytes;
    const std::unique_ptr<struct archive, ArchiveWriterFree> zip(archive_write_new());
    if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(zip.get(), 1) != ARCHIVE_OK ||
        archive_write_open2(zip.get(), &bytes, nullptr, appendToBuffer, nullptr, nullptr) !=
            ARCHIVE_OK)
        return std::nullopt;

    // The compression is chosen per entry, between the entries.
    if (archive_write_zip_set_compression_store(zip.get()) != ARCHIVE_OK ||
        !writeEntry(zip.get(), "mimetype", kMimetype))
        return std::nullopt;
    if (archive_write_zip_set_compression_deflate(zip.get()) != ARCHIVE_OK)
        return std::nullopt;
    for (const ContainerEntry& entry : entries) {
        if (!writeEntry(zip.get(), entry.name, entry.data))
            return std::nullopt;
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK || !tidyFirstEntry(bytes))
        return std::nullopt;
    return bytes;
}

}  // namespace lumora
