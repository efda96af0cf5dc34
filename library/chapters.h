#pragma once

// A novel's text cut into chapters at its heading lines ("第1章 …", "第一百二十三章", "第十回",
// "序章", "楔子", "番外", "后记", "尾声", volume headings "第一卷 …"). Text before the first
// heading is a preface; a text without headings is cut into parts of bounded size at paragraph
// ends. Chapters are byte ranges of the text, so a 10 MB text is cut without copying it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

enum class SectionKind {
    preface,  // the text before the first heading
    volume,   // "第一卷 …"
    chapter,  // every other heading
    part,     // a piece of a text that has no headings
};

struct Chapter {
    std::string title;  // the heading line without its surrounding blanks
    SectionKind kind = SectionKind::chapter;
    size_t begin = 0;  // the body: bytes [begin, end) of the text, after the heading line
    size_t end = 0;
};

// A part of a text without headings holds at most this many bytes, unless one paragraph alone
// is longer (then the paragraph is cut at a character).
constexpr size_t kPartBytes = 60000;
// A line longer than this (in characters, without its blanks) is a sentence, not a heading.
constexpr size_t kHeadingMaxCharacters = 40;

// What the line is when it is a heading; nothing for any other line.
std::optional<SectionKind> headingKind(std::string_view line);

// The chapters of a UTF-8 text whose lines end with LF. Never empty: an empty text is one
// empty part.
std::vector<Chapter> splitChapters(std::string_view text);

// The titles given to a preface and to the parts of a text without headings.
std::string prefaceTitle();
std::string partTitle(int number);

// The paragraphs of a body: its lines without their surrounding blanks (ASCII blanks, the
// ideographic space that indents Chinese paragraphs, no-break spaces), empty lines left out.
std::vector<std::string_view> paragraphsOf(std::string_view body);

// The text without the blanks at its ends.
std::string_view trimBlanks(std::string_view text);

}  // namespace lumora
