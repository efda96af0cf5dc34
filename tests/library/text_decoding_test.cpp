// The encoding of a novel's text found from its bytes: a byte order mark, UTF-8, code page 936,
// and text valid in none of them.

#include "library/text_decoding.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora {
namespace {

struct DecodingCase {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::string utf8;
    bool replaced;
};

void PrintTo(const DecodingCase& c, std::ostream* out) {
    *out << c.name;
}

class NovelTextDecoding : public testing::TestWithParam<DecodingCase> {};

TEST_P(NovelTextDecoding, FindsTheEncoding) {
    const DecodingCase& c = GetParam();
    const DecodedText decoded = decodeNovelText(c.bytes);
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(decoded.utf8, c.utf8);
    EXPECT_EQ(decoded.replaced, c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NovelTextDecoding,
    testing::Values(
        // 第一章 in code page 936, with CR LF line ends.
        DecodingCase{"gbk", "\xB5\xDA\xD2\xBB\xD5\xC2\r\n\xC4\xE3\xBA\xC3", TextEncoding::gbk,
                     "第一章\n你好", false},
        DecodingCase{"utf8", "第一章\r\n你好", TextEncoding::utf8, "第一章\n你好", false},
        DecodingCase{"utf8_bom", "\xEF\xBB\xBF第一章\r你好", TextEncoding::utf8, "第一章\n你好",
                     false},
        DecodingCase{"utf16le_bom", std::string("\xFF\xFE\x2C\x7B\x00\x4E\n\x00", 8),
                     TextEncoding::utf16le, "第一\n", false},
        DecodingCase{"utf16be_bom", std::string("\xFE\xFF\x7B\x2C\x4E\x00\xD8\x3D\xDE\x00", 10),
                     TextEncoding::utf16be, "第一\xF0\x9F\x98\x80", false},
        DecodingCase{"ascii", "Chapter 1\n", TextEncoding::utf8, "Chapter 1\n", false},
        // A lead byte before a line end, and FF: valid in no encoding; shown, not guessed.
        DecodingCase{"none", "\xB5\xDA\n\xB5\xFF", TextEncoding::gbk,
                     "第\n\xEF\xBF\xBD\xEF\xBF\xBD", true},
        DecodingCase{"utf8_bom_broken", "\xEF\xBB\xBF\xE7\xAC\n", TextEncoding::utf8,
                     "\xEF\xBF\xBD\xEF\xBF\xBD\n", true},
        DecodingCase{"utf16_odd_byte", std::string("\xFF\xFE\x41\x00\x42", 5),
                     TextEncoding::utf16le, "A\xEF\xBF\xBD", true}),
    [](const testing::TestParamInfo<DecodingCase>& info) { return std::string(info.param.name); });

TEST(Utf8Validity, RefusesOverlongFormsAndSurrogates) {
    EXPECT_TRUE(isValidUtf8("plain ASCII text that is longer than eight bytes"));
    EXPECT_TRUE(isValidUtf8("第一章 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong '/'
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // a surrogate
    EXPECT_FALSE(isValidUtf8("abcdefgh\xE7\xAC"));  // cut at the end
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
}

}  // namespace
}  // namespace lumora
