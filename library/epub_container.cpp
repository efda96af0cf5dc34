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

// libarchive gives every local header its time and owner extra fields; EPUB forbids any extra
// field on the first entry. Cut them out of that one header and move every offset behind it.
bool dropFirstExtraField(ByteData& zip) {
    constexpr size_t kLocalHeader = 30;
    constexpr size_t kEndRecord = 22;
    if (zip.size() < kLocalHeader + kEndRecord || zip.compare(0, 4, "PK\3\4") != 0)
        return false;
    const size_t nameLength = get16(zip, 26);
    const std::uint32_t extraLength = get16(zip, 28);
    if (extraLength == 0)
        return true;
    const size_t end = zip.size() - kEndRecord;  // the container has no comment
    if (zip.compare(end, 4, "PK\5\6") != 0)
        return false;
    zip.erase(kLocalHeader + nameLength, extraLength);
    put16(zip, 28, 0);

    const size_t endRecord = end - extraLength;
    const std::uint16_t entries = get16(zip, endRecord + 10);
    const std::uint32_t directory = get32(zip, endRecord + 16) - extraLength;
    put32(zip, endRecord + 16, directory);
    size_t at = directory;
    for (std::uint16_t i = 0; i < entries; ++i) {
        if (at + 46 > endRecord || zip.compare(at, 4, "PK\1\2") != 0)
            return false;
        const std::uint32_t offset = get32(zip, at + 42);
        if (offset > 0)
            put32(zip, at + 42, offset - extraLength);
        at += 46 + get16(zip, at + 28) + get16(zip, at + 30) + get16(zip, at + 32);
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
    if (archive_write_close(zip.get()) != ARCHIVE_OK || !dropFirstExtraField(bytes))
        return std::nullopt;
    return bytes;
}

}  // namespace lumora
