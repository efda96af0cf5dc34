/*
 * Keeps a reader's chapter, line and font size for one novel in a one-section INI file next to its
 * record. readingPositionFile derives the path from the record's path. saveReadingPosition writes
 * all three keys, and loadReadingPosition reads them back by scanning the lines for each key.
 */
#include "library/reading_position.h"

#include <charconv>
#include <string>
#include <string_view>

#include "core/gbk.h"
#include "platform/files.h"

namespace lumora {

namespace {

// The file is an INI file of one section, in GBK as the other records.
constexpr std::string_view kSection = "阅读位置";
constexpr std::string_view kChapterKey = "章";
constexpr std::string_view kLineKey = "行";
constexpr std::string_view kFontKey = "字号";

// Returns the value of the first "key=" line, whatever its section, with any CR stripped;
// "<key>=12" gives 12, while "<key>=12a", "<key>=-1" or "<key>=" give nothing.
std::optional<int> numberAfter(std::string_view data, const ByteText& key) {
    const std::string prefix = key.str() + "=";
    for (size_t start = 0; start < data.size();) {
        size_t end = data.find('\n', start);
        if (end == std::string_view::npos)
            end = data.size();
        std::string_view line = data.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, prefix.size()) == prefix) {
            int value = 0;
            const std::string_view digits = line.substr(prefix.size());
            const auto [rest, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (error != std::errc() || rest != digits.data() + digits.size() || value < 0)
                return std::nullopt;
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

ByteText readingPositionFile(const LibraryLayout& layout, CategoryKind kind,
                             const ByteText& category, const ByteText& title) {
    // Beside the novel record "<title>.ini": the same name with its own ending, which no other
    // record of any title ends with.
    const ByteText record = layout.novelRecord(kind, category, title);
    if (record.empty())
        return {};
    // Drops the last four characters of the record path, its ".ini" ending, so "X.ini" becomes
    // "X.阅读位置".
    return textLeft(record, textLength(record) - 4) + gbk(".") + gbk(kSection);
}

std::optional<ReadingPosition> loadReadingPosition(const ByteText& file) {
    const ByteData data = readFile(file);
    if (data.empty())
        return std::nullopt;
    const auto chapter = numberAfter(data, gbk(kChapterKey));
    const auto line = numberAfter(data, gbk(kLineKey));
    const auto font = numberAfter(data, gbk(kFontKey));
    // Chapter and line are both required; a file without a font size still loads, with 0 standing
    // for the default.
    if (!chapter || !line)
        return std::nullopt;
    return ReadingPosition{*chapter, *line, font.value_or(0)};
}

bool saveReadingPosition(const ByteText& file, const ReadingPosition& position) {
    // The empty path is what readingPositionFile gives for a title that names no file, so nothing
    // is written for it.
    if (file.empty())
        return false;
    // Uses the same GBK key names that numberAfter looks for, one CRLF-ended line per key.
    const ByteText text = gbk("[") + gbk(kSection) + gbk("]\r\n") + gbk(kChapterKey) + gbk("=") +
                          toText(position.chapter) + gbk("\r\n") + gbk(kLineKey) + gbk("=") +
                          toText(position.line) + gbk("\r\n") + gbk(kFontKey) + gbk("=") +
                          toText(position.fontSize) + gbk("\r\n");
    return writeFile(file, toBytes(text));
}

}  // namespace lumora
