/*
 * Keeps, for each archive path, the size and the ETag and Last-Modified pair the site gave, in a
 * tab-separated file that the constructor reads whole into a map. known answers only while the
 * file on disk still has the recorded size. stored adds or forgets an entry and marks the map
 * changed. save rewrites the whole file only after such a change, so it must follow the stored
 * calls whose entries it is to keep.
 */
#include "harvest/archive_versions.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "core/path.h"
#include "platform/files.h"

namespace lumora {

namespace {

// A field of a line: no tab, line break or zero byte, which would end it early.
bool fitsField(std::string_view text) {
    // The explicit length 4 keeps the zero byte in the set; a plain literal would end at it. Any
    // of these bytes inside a field would split or cut short its line when the file is read back.
    return text.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
}

}  // namespace

ByteText archiveVersionsFile(const LibraryLayout& layout) {
    return joinPath(layout.runDirectory(), ByteText("lumora-archive-versions.tsv"));
}

ArchiveVersions::ArchiveVersions(ByteText file) : file_(std::move(file)) {
    const ByteData text = readFile(file_);
    std::string_view rest = text;
    // A last line without a line break is still read. An empty line yields one empty field and is
    // skipped below.
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::string_view fields[4];
        int count = 0;
        // Takes at most four fields; with more tabs, the fourth stops at its tab and the rest of
        // the line is ignored.
        for (; count < 4; ++count) {
            const size_t tab = line.find('\t');
            fields[count] = line.substr(0, tab);
            if (tab == std::string_view::npos) {
                ++count;
                break;
            }
            line.remove_prefix(tab + 1);
        }
        std::int64_t size = -1;
        // A line is dropped unless it has four fields, a path, and a size that from_chars reads as
        // zero or more, so "a\t-3\tE\tL" gives nothing. A later line for the same path replaces an
        // earlier one.
        if (count != 4 || fields[0].empty() ||
            std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), size).ec !=
                std::errc() ||
            size < 0)
            continue;
        entries_[std::string(fields[0])] = {size, {std::string(fields[2]), std::string(fields[3])}};
    }
}

std::optional<BodyVersion> ArchiveVersions::known(const ByteText& path) const {
    const auto entry = entries_.find(path.str());
    // An empty version, or a size other than the recorded one, means the file there is not the one
    // downloaded then, so no version is claimed for it.
    if (entry == entries_.end() || entry->second.version.empty() ||
        fileSize(path) != entry->second.size)
        return std::nullopt;
    return entry->second.version;
}

void ArchiveVersions::stored(const ByteText& path, std::int64_t size, const BodyVersion& version) {
    const bool usable = !path.empty() && !version.empty() && fitsField(path.bytes()) &&
                        fitsField(version.etag) && fitsField(version.lastModified);
    if (!usable) {
        // Forgetting counts as a change only when an entry was really removed, so a path never
        // recorded does not make save rewrite the file.
        changed_ = entries_.erase(path.str()) > 0 || changed_;
        return;
    }
    entries_[path.str()] = {size, version};
    changed_ = true;
}

bool ArchiveVersions::save() {
    if (!changed_)
        return true;
    ByteData text;
    for (const auto& [path, entry] : entries_) {
        text += path + '\t' + std::to_string(entry.size) + '\t' + entry.version.etag + '\t' +
                entry.version.lastModified + '\n';
    }
    // A failed write leaves changed_ set, so a later save tries again.
    changed_ = !writeFile(file_, text);
    return !changed_;
}

}  // namespace lumora
