// Heading lines, lines that only look like headings, and the cut of whole texts into chapters.

#include "library/chapters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumora {
namespace {

// One row of the heading table: a line as it appears in a text, and the kind headingKind must give
// it, with an empty optional meaning the line is body text.
struct HeadingCase {
    const char* line;
    std::optional<SectionKind> kind;
};

class HeadingLine : public testing::TestWithParam<HeadingCase> {};

// gtest prints a parameter with this PrintTo when a case fails, so the report shows the line
// itself instead of the raw bytes of the struct.
void PrintTo(const HeadingCase& c, std::ostream* out) {
    *out << c.line;
}

// The line is streamed again after the check because the generated test names carry only the row
// index, not the line.
TEST_P(HeadingLine, IsRecognisedOrNot) {
    EXPECT_EQ(headingKind(GetParam().line), GetParam().kind) << GetParam().line;
}

// Short names for the three outcomes keep each table row on one line.
constexpr std::optional<SectionKind> kChapter = SectionKind::chapter;
constexpr std::optional<SectionKind> kVolume = SectionKind::volume;
constexpr std::optional<SectionKind> kNone = std::nullopt;

// Headings include forms with Arabic, full-width or Chinese numerals, leading full-width blanks, a
// colon or no space before the name, and bare words such as 序 or 番外. The second group starts like
// a heading but is body text, so a heading word alone does not decide. An empty line and a line of
// only blanks are never headings.
INSTANTIATE_TEST_SUITE_P(
    Table, HeadingLine,
    testing::Values(
        // Headings.
        HeadingCase{"第1章 风起", kChapter}, HeadingCase{"第１２章　云涌", kChapter},
        HeadingCase{"第一百二十三章", kChapter}, HeadingCase{"第十回", kChapter},
        HeadingCase{"　　第三章 夜雨（上）", kChapter}, HeadingCase{"第4章：归来", kChapter},
        HeadingCase{"第二十节 终于，他来了", kChapter},
        HeadingCase{"第一回　宴桃园豪杰三结义　斩黄巾英雄首立功", kChapter},
        HeadingCase{"第五章重逢", kChapter}, HeadingCase{"序章", kChapter},
        HeadingCase{"序章 少年", kChapter}, HeadingCase{"楔子", kChapter},
        HeadingCase{"番外", kChapter}, HeadingCase{"番外一 春日", kChapter},
        HeadingCase{"番外篇：旧事", kChapter}, HeadingCase{"后记", kChapter},
        HeadingCase{"尾声", kChapter}, HeadingCase{"序", kChapter},
        HeadingCase{"第一卷 潜龙在渊", kVolume}, HeadingCase{"第二卷", kVolume},
        HeadingCase{"第3部 归途", kVolume},
        // Lines that only look like headings.
        HeadingCase{"第一章写完的时候，天已经亮了。", kNone},
        HeadingCase{"第一章的内容让他很感动", kNone},
        HeadingCase{"第一章 他推开门，看见院子里站着一个人。", kNone},
        HeadingCase{"第一次见面的时候他就知道", kNone}, HeadingCase{"第章", kNone},
        HeadingCase{"序章里说的那个人，后来怎样了？", kNone},
        HeadingCase{"尾声的时候大家都哭了。", kNone}, HeadingCase{"后记得这件事", kNone},
        HeadingCase{"序幕拉开", kNone}, HeadingCase{"", kNone}, HeadingCase{"　　", kNone},
        // 80 characters: a heading that long is a sentence.
        HeadingCase{
            "第八章 一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九"
            "十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六",
            kNone},
        // 40 characters is still a heading.
        HeadingCase{
            "第八章 一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六",
            kChapter}),
    [](const testing::TestParamInfo<HeadingCase>& info) {
        // Rows are named by index because the Chinese lines cannot form gtest test names.
        return "line" + std::to_string(info.index);
    });

// begin and end are byte offsets into the text the chapters were cut from, with end one past the
// last byte of the body.
std::string bodyOf(const std::string& text, const Chapter& chapter) {
    return text.substr(chapter.begin, chapter.end - chapter.begin);
}

// A chapter's body starts after its heading line and runs to the next heading, so the heading text
// is in the title only. The line 第一章写完的时候… stays inside chapter 1, and the last body runs to the
// end of the text even without a final newline. That gives five sections: preface, volume, two
// chapters and 尾声.
TEST(SplitChapters, TextBeforeTheFirstHeadingIsAPreface) {
    const std::string text =
        "　　这是一本书的引言。\n\n第一卷 开端\n第1章 风起\n　　风从北方来。\n第一章写完的时候，"
        "天已经亮了。\n第2章 云涌\n云也来了。\n尾声\n完。";
    const std::vector<Chapter> chapters = splitChapters(text);
    ASSERT_EQ(chapters.size(), 5u);
    EXPECT_EQ(chapters[0].kind, SectionKind::preface);
    EXPECT_EQ(chapters[0].title, prefaceTitle());
    EXPECT_EQ(bodyOf(text, chapters[0]), "　　这是一本书的引言。\n\n");
    EXPECT_EQ(chapters[1].kind, SectionKind::volume);
    EXPECT_EQ(chapters[1].title, "第一卷 开端");
    // A volume heading directly followed by a chapter heading has nothing between them, so its
    // body is empty.
    EXPECT_EQ(bodyOf(text, chapters[1]), "");
    EXPECT_EQ(chapters[2].title, "第1章 风起");
    EXPECT_EQ(bodyOf(text, chapters[2]), "　　风从北方来。\n第一章写完的时候，天已经亮了。\n");
    EXPECT_EQ(chapters[3].title, "第2章 云涌");
    EXPECT_EQ(chapters[4].title, "尾声");
    EXPECT_EQ(bodyOf(text, chapters[4]), "完。");
}

// Lines of only newlines or full-width blanks before the first heading give no preface.
TEST(SplitChapters, BlankTextBeforeTheFirstHeadingMakesNoPreface) {
    const std::string text = "\n　　\n第1章 开始\n正文。\n";
    const std::vector<Chapter> chapters = splitChapters(text);
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters[0].title, "第1章 开始");
}

// Each paragraph is 6 bytes of full-width blanks, 300 x, 24 bytes of Chinese and a newline, 331
// bytes in all, so a part boundary can land on a paragraph end.
TEST(SplitChapters, TextWithoutHeadingsIsCutIntoBoundedPartsAtParagraphEnds) {
    std::string text;
    const std::string paragraph = "　　" + std::string(300, 'x') + "他走了很远的路。\n";
    while (text.size() < kPartBytes * 3)
        text += paragraph;
    const std::vector<Chapter> parts = splitChapters(text);
    ASSERT_GE(parts.size(), 3u);
    // Each part must begin where the last one ended, and the last must end at text.size(), so the
    // parts cover the text with no gap or overlap.
    size_t expectedBegin = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].kind, SectionKind::part);
        EXPECT_EQ(parts[i].title, partTitle(static_cast<int>(i) + 1));
        EXPECT_EQ(parts[i].begin, expectedBegin);
        EXPECT_LE(parts[i].end - parts[i].begin, kPartBytes);
        if (parts[i].end < text.size()) {
            EXPECT_EQ(text[parts[i].end - 1], '\n') << "part " << i << " ends inside a paragraph";
        }
        expectedBegin = parts[i].end;
    }
    EXPECT_EQ(expectedBegin, text.size());
    EXPECT_EQ(partTitle(2), "第2部分");
}

TEST(SplitChapters, AParagraphLongerThanAPartIsCutAtACharacter) {
    // One ASCII byte first, so that the bound falls inside a three-byte character.
    std::string text = "a";
    while (text.size() < kPartBytes * 2)
        text += "长";
    const std::vector<Chapter> parts = splitChapters(text);
    ASSERT_EQ(parts.size(), 3u);
    for (const Chapter& part : parts) {
        EXPECT_LE(part.end - part.begin, kPartBytes);
        // Characters start at offsets 1, 4, 7 and so on, so a cut between characters leaves end-1
        // divisible by 3. An end of 7 passes; an end of 8 would split a character.
        EXPECT_EQ((part.end - 1) % 3, 0u) << "a character was split at " << part.end;
    }
    EXPECT_EQ(parts.back().end, text.size());
}

// An empty text still gives one part, with begin equal to end, not an empty list.
TEST(SplitChapters, AnEmptyTextIsOneEmptyPart) {
    const std::vector<Chapter> parts = splitChapters("");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].begin, parts[0].end);
}

TEST(Paragraphs, AreTheLinesWithoutTheirBlanks) {
    const auto paragraphs = paragraphsOf("　　第一段。 \n\n\t第二段\n　　\n第三段");
    ASSERT_EQ(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs[0], "第一段。");
    EXPECT_EQ(paragraphs[1], "第二段");
    EXPECT_EQ(paragraphs[2], "第三段");
}

}  // namespace
}  // namespace lumora
