#include "core/gbk.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumora {
namespace {

// The C library's own conversion of `bytes` to UTF-8, to hold the codec against; nothing when
// iconv refuses them.
std::optional<std::string> iconvToUtf8(const char* from, std::string_view bytes) {
    const iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string in(bytes);
    std::string out(in.size() * 3, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || srcLeft != 0)
        return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

// Every double-byte code of the code page: lead 81..FE, trail 40..7E and 80..FE.
template <typename Visit>
void forEachDoubleByteCode(Visit visit) {
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail != 0x7F)
                visit(std::string{static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
}

std::string hex(std::string_view bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        static constexpr char digits[] = "0123456789ABCDEF";
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

TEST(Gbk, RoundTripsChineseText) {
    const ByteText text = gbk("玄幻小说");
    EXPECT_EQ(text.bytes(), "\xD0\xFE\xBB\xC3\xD0\xA1\xCB\xB5");
    EXPECT_EQ(gbkToUtf8(text.bytes()), "玄幻小说");
    // 乗 has the trail byte 0x5C, the byte of a backslash.
    EXPECT_EQ(gbk("乗").bytes(), "\x81\x5C");
    EXPECT_EQ(gbkToUtf8("\x81\x5C"), "乗");
}

TEST(Gbk, StrictRefusesBadSequencesAndLenientReplacesThem) {
    EXPECT_FALSE(gbkToUtf8("a\xFF").has_value());
    EXPECT_FALSE(gbkToUtf8("a\xB0").has_value());  // cut-off double-byte character
    EXPECT_EQ(gbkToUtf8Lenient("a\xFF"
                               "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(gbkToUtf8Lenient("a\xB0"), "a\xEF\xBF\xBD");
    EXPECT_EQ(gbkToUtf8Lenient("\xD0\xFE\xFF\xBB\xC3"),
              "玄\xEF\xBF\xBD"
              "幻");
    EXPECT_FALSE(utf8ToGbk("\xF0\x9F\x98\x80").has_value());  // an emoji has no GBK form
    EXPECT_EQ(gbk("\xF0\x9F\x98\x80"), ByteText());
}

TEST(Gbk, ConvertsLongTextBeyondOneBuffer) {
    std::string utf8;
    for (int i = 0; i < 5000; ++i)
        utf8 += "章节";
    const ByteText text = gbk(utf8);
    EXPECT_EQ(textLength(text), 20000);
    EXPECT_EQ(gbkToUtf8(text.bytes()), utf8);
}

TEST(Gbk, EveryDoubleByteCodeDecodesAndEncodesBack) {
    int codes = 0;
    forEachDoubleByteCode([&](const std::string& code) {
        ++codes;
        const auto utf8 = gbkToUtf8(code);
        ASSERT_TRUE(utf8.has_value()) << hex(code);
        // One character of the Basic Multilingual Plane: three UTF-8 bytes at most.
        EXPECT_GE(utf8->size(), 2u) << hex(code);
        EXPECT_LE(utf8->size(), 3u) << hex(code);
        EXPECT_EQ(utf8ToGbk(*utf8), code) << hex(code);
        EXPECT_EQ(gbkToUtf8Lenient(code), *utf8) << hex(code);
    });
    EXPECT_EQ(codes, 126 * 190);
}

TEST(Gbk, DecodesEveryGbkCharacterAsIconvDoes) {
    std::string text;
    forEachDoubleByteCode([&](const std::string& code) {
        if (const auto expected = iconvToUtf8("GBK", code)) {
            EXPECT_EQ(gbkToUtf8(code), *expected) << hex(code);
            text += code;
        }
    });
    // All of them in one text, with the euro sign, which iconv's GBK also has.
    text += "\x80";
    const auto expected = iconvToUtf8("GBK", text);
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(gbkToUtf8(text) == expected) << "the whole text decodes otherwise";
}

TEST(Gbk, UserDefinedAreasAreThePrivateCharactersOfGb18030) {
    struct Area {
        int firstLead, lastLead, firstTrail, lastTrail;
        const char* first;  // the characters of the area's first and last code
        const char* last;
    };
    const Area areas[] = {{0xAA, 0xAF, 0xA1, 0xFE, "\uE000", "\uE233"},
                          {0xF8, 0xFE, 0xA1, 0xFE, "\uE234", "\uE4C5"},
                          {0xA1, 0xA7, 0x40, 0xA0, "\uE4C6", "\uE765"}};
    for (const auto& area : areas) {
        int codes = 0;
        for (int lead = area.firstLead; lead <= area.lastLead; ++lead) {
            for (int trail = area.firstTrail; trail <= area.lastTrail; ++trail) {
                if (trail == 0x7F)
                    continue;
                const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
                const auto utf8 = gbkToUtf8(code);
                ASSERT_TRUE(utf8.has_value()) << hex(code);
                EXPECT_EQ(*utf8, iconvToUtf8("GB18030", code).value_or("iconv refused"))
                    << hex(code);
                ++codes;
            }
        }
        const std::string firstCode{static_cast<char>(area.firstLead),
                                    static_cast<char>(area.firstTrail)};
        const std::string lastCode{static_cast<char>(area.lastLead),
                                   static_cast<char>(area.lastTrail)};
        EXPECT_EQ(gbkToUtf8(firstCode), area.first);
        EXPECT_EQ(gbkToUtf8(lastCode), area.last);
        EXPECT_EQ(codes,
                  area.lastLead == 0xA7 ? 7 * 96 : (area.lastLead - area.firstLead + 1) * 94);
    }
    // A title in a user-defined character is a name like any other.
    EXPECT_EQ(gbk("\uE000\uE4C6"), ByteText("\xAA\xA1\xA1\x40"));
}

TEST(Gbk, GapsOfTheCodePageKeepTheirPrivateCharacters) {
    // Codes that GBK leaves unassigned are private characters from U+E766 on, in byte order. Later
    // GB18030 editions gave some of them standard characters (A2E3 the euro sign, A8BC U+1E3F,
    // A6D9 U+FE10, FE51 U+20087); the code page did not follow.
    struct Case {
        const char* code;
        const char* character;
    };
    const Case cases[] = {
        {"\xA2\xAB", "\uE766"}, {"\xA2\xE3", "\uE76C"}, {"\xA6\xD9", "\uE78D"},
        {"\xA8\xBC", "\uE7C7"}, {"\xA9\x89", "\uE7E7"}, {"\xD7\xFA", "\uE810"},
        {"\xFE\x50", "\uE815"}, {"\xFE\x51", "\uE816"}, {"\xFE\xA0", "\uE864"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbkToUtf8(c.code), c.character) << hex(c.code);
        EXPECT_EQ(utf8ToGbk(c.character), c.code) << hex(c.code);
    }
    // Those standard characters have no form in the code page.
    for (const char* character : {"\u1E3F", "\uFE10", "\U00020087", "\u9FB4"})
        EXPECT_FALSE(utf8ToGbk(character).has_value()) << character;
}

TEST(Gbk, TheByte80IsTheEuroSign) {
    EXPECT_EQ(gbkToUtf8("\x80"), "\u20AC");
    EXPECT_EQ(gbkToUtf8("a\x80\x40"), "a\u20AC@");  // a single byte: 40 is the next character
    EXPECT_EQ(gbkToUtf8Lenient("\x80"), "\u20AC");
    EXPECT_EQ(utf8ToGbk("\u20AC5"),
              "\x80"
              "5");
}

TEST(Gbk, BytesThatBeginNoCharacter) {
    struct Case {
        const char* bytes;
        const char* lenient;
    };
    // A lead byte before a byte that cannot trail it is replaced alone; that byte stays itself.
    const Case cases[] = {
        {"\xFF", "\uFFFD"},
        {"\x81", "\uFFFD"},
        {"\x81\x30",
         "\uFFFD"
         "0"},
        {"\x81\t", "\uFFFD\t"},
        {"\x81\x7F", "\uFFFD\x7F"},
        {"\x81\xFF", "\uFFFD\uFFFD"},
        {"\x81\x81\x81", "\u4E96\uFFFD"},
        {"\xFE\x3F\xB0\xA1", "\uFFFD?\u554A"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(gbkToUtf8(c.bytes).has_value()) << hex(c.bytes);
        EXPECT_EQ(gbkToUtf8Lenient(c.bytes), c.lenient) << hex(c.bytes);
    }
}

TEST(Gbk, EncodingRefusesMalformedUtf8) {
    const char* const cases[] = {
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong "/"
        "\xED\xA0\x80",      // a surrogate
        "\xE4\xB8",          // cut off
        "\x80",              // a stray continuation byte
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF3\xA0\x81\x81",  // U+E0041, a tag character: no form in the code page
    };
    for (const char* utf8 : cases)
        EXPECT_FALSE(utf8ToGbk(utf8).has_value()) << hex(utf8);
    EXPECT_EQ(utf8ToGbk(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace lumora
