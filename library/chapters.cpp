#include "library/chapters.h"

#include <algorithm>
#include <array>

namespace lumora {

namespace {

// One character of UTF-8 text: its code point and its length in bytes (1 for a stray byte).
struct Character {
    char32_t code;
    size_t length;
};

Character characterAt(std::string_view text, size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (b >= 0x80 && b < 0xC0)
        length = 1;
    if (at + length > text.size())
        return {0xFFFD, 1};
    char32_t code = length == 1 ? b : b & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i)
        code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return {code, length};
}

bool isBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
           c == 0x3000 || c == 0xA0 || c == 0xFEFF;
}

bool isNumeral(char32_t c) {
    static constexpr std::u32string_view kChinese =
        U"零〇一二两三四五六七八九十百千万壹贰叁肆伍陆柒捌玖拾佰仟";
    return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19) ||
           kChinese.find(c) != std::u32string_view::npos;
}

bool isOneOf(char32_t c, std::u32string_view set) {
    return set.find(c) != std::u32string_view::npos;
}

// Units after "第<number>": a chapter's, and a volume's.
constexpr std::u32string_view kChapterUnits = U"章回节话";
constexpr std::u32string_view kVolumeUnits = U"卷部集篇";
// What may stand between a heading's number and its name.
constexpr std::u32string_view kSeparators = U" \t\u3000\u00A0:：、.．-—·_";
// Marks that end or split a sentence: a heading's name does not hold them.
constexpr std::u32string_view kSentenceEnds = U"。；";
constexpr std::u32string_view kSentenceMarks = U"。，；！？、：“”\"…";
// Words that continue a sentence right after "第一章" ("第一章的…", "第一章里…").
constexpr std::u32string_view kSentenceWords = U"的了是中里又就也和与便都在把被所";

// Headings that are words; "序" alone only when it is the whole line.
constexpr std::array<std::u32string_view, 11> kWordHeadings = {
    U"完本感言", U"序章", U"序言", U"楔子", U"引子", U"前言",
    U"番外",     U"后记", U"尾声", U"终章", U"序",
};

std::u32string toCodes(std::string_view text) {
    std::u32string codes;
    for (size_t at = 0; at < text.size();) {
        const Character c = characterAt(text, at);
        codes += c.code;
        at += c.length;
    }
    return codes;
}

// Whether `rest`, what follows a heading's number and unit (or its word), lets the line be a
// heading: nothing, a name after a separator, or a short name joined on without any mark of a
// sentence.
bool restFitsHeading(std::u32string_view rest, size_t lineLength) {
    if (rest.empty())
        return true;
    if (isOneOf(rest.front(), kSeparators)) {
        for (const char32_t c : rest) {
            if (isOneOf(c, kSentenceEnds))
                return false;
        }
        const char32_t last = rest.back();
        return last != U'，' && last != U'、';
    }
    if (lineLength > kHeadingMaxCharacters * 3 / 4 || isOneOf(rest.front(), kSentenceWords))
        return false;
    return std::none_of(rest.begin(), rest.end(),
                        [](char32_t c) { return isOneOf(c, kSentenceMarks); });
}

bool startsWithCodes(std::u32string_view line, std::u32string_view word) {
    return line.substr(0, word.size()) == word;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const Character c = characterAt(text, begin);
        if (!isBlank(c.code))
            break;
        begin += c.length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (!isBlank(characterAt(text, start).code))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<SectionKind> headingKind(std::string_view rawLine) {
    const std::string_view trimmed = trimBlanks(rawLine);
    // Cheap refusals first: this runs on every line of a 10 MB text.
    if (trimmed.empty() || trimmed.size() > kHeadingMaxCharacters * 4)
        return std::nullopt;
    const char32_t first = characterAt(trimmed, 0).code;
    if (first != U'第' && std::none_of(kWordHeadings.begin(), kWordHeadings.end(),
                                       [&](std::u32string_view w) { return w.front() == first; }))
        return std::nullopt;
    const std::u32string line = toCodes(trimmed);
    if (line.size() > kHeadingMaxCharacters)
        return std::nullopt;

    if (first == U'第') {
        size_t at = 1;
        while (at < line.size() && isNumeral(line[at]))
            ++at;
        const size_t digits = at - 1;
        if (digits == 0 || digits > 12 || at >= line.size())
            return std::nullopt;
        const char32_t unit = line[at];
        const bool volume = isOneOf(unit, kVolumeUnits);
        if (!volume && !isOneOf(unit, kChapterUnits))
            return std::nullopt;
        if (!restFitsHeading(std::u32string_view(line).substr(at + 1), line.size()))
            return std::nullopt;
        return volume ? SectionKind::volume : SectionKind::chapter;
    }

    for (const std::u32string_view word : kWordHeadings) {
        if (!startsWithCodes(line, word))
            continue;
        if (word == U"序")
            return line.size() == 1 ? std::optional(SectionKind::chapter) : std::nullopt;
        size_t at = word.size();
        // "番外一", "番外2", "番外篇"
        while (at < line.size() && isNumeral(line[at]))
            ++at;
        if (word == U"番外" && at < line.size() && line[at] == U'篇')
            ++at;
        // A word runs straight into a sentence ("后记得…", "尾声里…"): its name needs a separator.
        const std::u32string_view rest = std::u32string_view(line).substr(at);
        if (!rest.empty() && !isOneOf(rest.front(), kSeparators))
            return std::nullopt;
        if (restFitsHeading(rest, line.size()))
            return SectionKind::chapter;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string prefaceTitle() {
    return "前言";
}

std::string partTitle(int number) {
    return "第" + std::to_string(number) + "部分";
}

namespace {

// The end of the last whole character at or before `limit`.
size_t characterBoundary(std::string_view text, size_t limit) {
    while (limit > 0 && limit < text.size() &&
           (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
        --limit;
    return limit;
}

std::vector<Chapter> splitIntoParts(std::string_view text) {
    std::vector<Chapter> parts;
    size_t begin = 0;
    do {
        size_t end = text.size();
        if (end - begin > kPartBytes) {
            const size_t limit = begin + kPartBytes;
            const size_t lineEnd = text.rfind('\n', limit - 1);
            end = lineEnd != std::string_view::npos && lineEnd >= begin
                      ? lineEnd + 1
                      : characterBoundary(text, limit);
            if (end <= begin)
                end = limit;
        }
        parts.push_back(
            {partTitle(static_cast<int>(parts.size()) + 1), SectionKind::part, begin, end});
        begin = end;
    } while (begin < text.size());
    return parts;
}

}  // namespace

std::vector<Chapter> splitChapters(std::string_view text) {
    std::vector<Chapter> chapters;
    size_t firstHeading = std::string_view::npos;
    for (size_t lineStart = 0; lineStart < text.size();) {
        size_t lineEnd = text.find('\n', lineStart);
        const size_t next = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        if (const auto kind = headingKind(line)) {
            if (firstHeading == std::string_view::npos)
                firstHeading = lineStart;
            if (!chapters.empty())
                chapters.back().end = lineStart;
            chapters.push_back({std::string(trimBlanks(line)), *kind, next, text.size()});
        }
        lineStart = next;
    }
    if (chapters.empty())
        return splitIntoParts(text);
    if (!trimBlanks(text.substr(0, firstHeading)).empty())
        chapters.insert(chapters.begin(), {prefaceTitle(), SectionKind::preface, 0, firstHeading});
    return chapters;
}

std::vector<std::string_view> paragraphsOf(std::string_view body) {
    std::vector<std::string_view> paragraphs;
    for (size_t start = 0; start < body.size();) {
        size_t end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view paragraph = trimBlanks(body.substr(start, end - start));
        if (!paragraph.empty())
            paragraphs.push_back(paragraph);
        start = end + 1;
    }
    return paragraphs;
}

}  // namespace lumora
