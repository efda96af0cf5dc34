#include "core/library_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/gbk.h"
#include "core/path.h"

namespace lumora {
namespace {

ByteText P(const char* utf8) {
    return gbk(utf8);
}

// A path written with "/" as this platform spells it.
ByteText N(const char* utf8) {
    std::string path(utf8);
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return gbk(path);
}

#ifdef _WIN32
constexpr const char* kExe = ".exe";
#else
constexpr const char* kExe = "";
#endif

TEST(LibraryLayout, NamesEveryFileOfANovel) {
    const LibraryLayout layout(N("/run"));
    const ByteText cat = P("玄幻小说");
    const ByteText title = P("斗破苍穹");
    struct Case {
        ByteText actual;
        const char* expected;
    };
    const Case cases[] = {
        {layout.cacheDir(), "/run/缓存"},
        {layout.listingPage(cat, 2), "/run/缓存/玄幻小说/2.html"},
        {layout.singleListingPage(cat, 2), "/run/缓存/玄幻小说2.html"},
        {layout.cachedTextPage(title), "/run/缓存/斗破苍穹下载页.html"},
        {layout.archive(CategoryKind::finished, cat, title),
         "/run/小说/完本/玄幻小说/斗破苍穹.rar"},
        {layout.archive(CategoryKind::ongoing, cat, title),
         "/run/小说/连载中/玄幻小说/斗破苍穹.rar"},
        {layout.cover(title), "/run/小说/jpg/斗破苍穹.jpg"},
        {layout.synopsisFile(CategoryKind::finished, cat, title),
         "/run/小说/ini/完本/玄幻小说/斗破苍穹简介.ini"},
        {layout.novelRecord(CategoryKind::ongoing, cat, title),
         "/run/小说/ini/连载中/玄幻小说/斗破苍穹.ini"},
        {layout.libraryIndex(), "/run/小说/ini/小说.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, N(c.expected)) << c.expected;
    EXPECT_EQ(layout.updaterProgram(), N("/run/Lumora-更新") + P(kExe));
    EXPECT_EQ(layout.batchProgram(), N("/run/Lumora") + P(kExe));
    EXPECT_EQ(layout.singleBookProgram(), N("/run/Lumora-单本版") + P(kExe));
}

TEST(LibraryLayout, RefusesTitlesThatLeaveTheirDirectory) {
    const char* unsafe[] = {"..",   ".",       "CON",       "nul.txt", "com1",
                            "LPT9", "tab\tin", "line\nend", ""};
    for (const char* title : unsafe) {
        EXPECT_FALSE(isSafeFileName(P(title))) << title;
        EXPECT_EQ(LibraryLayout(P("/run")).cover(P(title)), ByteText()) << title;
        EXPECT_FALSE(unsafeFileNameReason(P(title)).empty()) << title;
    }
    const char* safe[] = {"乗", "表", "a.b", "...", "COM0", "CONSOLE", "辛亥1911"};
    for (const char* title : safe) {
        EXPECT_TRUE(isSafeFileName(P(title))) << title;
        EXPECT_TRUE(unsafeFileNameReason(P(title)).empty()) << title;
    }
    EXPECT_FALSE(isSafeFileName(ByteText("\xFF\xFF")));  // not GBK
    EXPECT_EQ(unsafeFileNameReason(ByteText("\xFF\xFF")),
              P("标题不是有效的 GBK 文本，无法作为文件名"));
    EXPECT_EQ(unsafeFileNameReason(P(std::string(250, 'a').c_str())),
              P("标题太长，无法作为文件名"));
}

// Ordinary titles with a character no file name may hold are stored under a name with its
// full-width form; the separators become characters of the name, so nothing leaves its folder.
TEST(LibraryLayout, RefusedCharactersBecomeTheirFullWidthForms) {
    const LibraryLayout layout(P("/run"));
    const ByteText cat = P("玄幻小说");
    struct Row {
        const char* title;
        const char* name;
    };
    const Row rows[] = {
        {"谁是凶手?", "谁是凶手？"},
        {"第二季: 归来", "第二季： 归来"},
        {"\"引号\"<尖>|竖*星", "＂引号＂＜尖＞｜竖＊星"},
        {"a/b", "a／b"},
        {"..\\..\\x", "..＼..＼x"},
        {"../x", "..／x"},
        {"乗", "乗"},  // 81 5C: its trail byte is no backslash
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(fullWidthFileName(P(row.title)), P(row.name));
        EXPECT_EQ(halfWidthTitle(P(row.name)), P(row.title));
        EXPECT_TRUE(isSafeFileName(P(row.title)));
        EXPECT_EQ(layout.archive(CategoryKind::finished, cat, P(row.title)),
                  P("/run") + N("/小说/完本/玄幻小说/") + P(row.name) + P(".rar"));
        EXPECT_EQ(layout.novelRecord(CategoryKind::finished, cat, P(row.title)),
                  P("/run") + N("/小说/ini/完本/玄幻小说/") + P(row.name) + P(".ini"));
    }
}

TEST(LibraryLayout, RecordValuesLoseTheBlanksAroundThem) {
    EXPECT_EQ(recordValue(P(" 醉尘 ")), P("醉尘"));
    EXPECT_EQ(recordValue(P("\t醉 尘\t ")), P("醉 尘"));
    EXPECT_EQ(recordValue(P("   ")), ByteText());
    EXPECT_EQ(recordValue(P("乗")), P("乗"));
}

// A title is stored whole or not at all: its longest file name, "<title>下载页.html" (14 bytes
// of UTF-8 after the title), must fit the 255 bytes a name may have.
TEST(LibraryLayout, TitlesTooLongForAFileNameAreRefused) {
    const LibraryLayout layout(P("/run"));
    struct Row {
        std::string title;  // UTF-8
        bool safe;
    };
    const Row rows[] = {
        {std::string(241, 'a'), true},
        {std::string(242, 'a'), false},
        {[] {
             std::string s;
             for (int i = 0; i < 80; ++i)
                 s += "书";  // 3 bytes each in UTF-8, 2 in GBK
             return s + "a";
         }(),
         true},  // 241 bytes of UTF-8
        {[] {
             std::string s;
             for (int i = 0; i < 81; ++i)
                 s += "书";
             return s;
         }(),
         false},  // 243
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title.size());
        EXPECT_EQ(isSafeFileName(gbk(row.title)), row.safe);
        EXPECT_EQ(layout.cachedTextPage(gbk(row.title)).empty(), !row.safe);
        EXPECT_EQ(layout.archive(CategoryKind::finished, gbk("玄幻小说"), gbk(row.title)).empty(),
                  !row.safe);
    }
}

// A title proposed as a file name: whatever it holds, the proposal is a name that can be saved,
// and it keeps every character that a name may hold.
TEST(LibraryLayout, TitlesBecomeNamesThatCanBeSaved) {
    struct Case {
        ByteText title;
        ByteText proposed;
    };
    const std::string longTitle = [] {
        std::string s;
        for (int i = 0; i < 90; ++i)
            s += "书";
        return s;
    }();
    const Case cases[] = {
        {P("斗破苍穹"), P("斗破苍穹")},
        {P("第一行\n第二行"), P("第一行_第二行")},
        {P("a\r\nb\tc"), P("a__b_c")},
        {P("a/b\\c:d*e?f\"g<h>i|j"), P("a_b_c_d_e_f_g_h_i_j")},
        {P("乗表"), P("乗表")},  // trail bytes 5C and 7C stay inside their characters
        {P("  书名. . "), P("书名")},
        {P("CON"), P("_CON")},
        {P("nul.txt"), P("_nul.txt")},
        {P(".."), ByteText()},
        {P("\n"), P("_")},
        {ByteText("\xFF\xFE\x41x"), ByteText("_\xFE\x41x")},  // FF begins no character
        {ByteText("a\x81"), ByteText("a_")},                  // a lead byte at the end
        {ByteText(), ByteText()},
        // 83 characters of 3 native bytes fit the 255 bytes of a name less the 4 of ".rar".
        {gbk(longTitle), gbk(longTitle.substr(0, 83 * 3))},
    };
    for (const Case& c : cases) {
        const ByteText proposed = savableFileName(c.title, 4);
        EXPECT_EQ(proposed, c.proposed) << c.title;
        if (!proposed.empty()) {
            const auto native = gbkToUtf8((proposed + ByteText(".rar")).str());
            ASSERT_TRUE(native) << c.title;
            EXPECT_TRUE(isSafeNameComponent(*native)) << c.title;
        }
    }
}

TEST(LibraryLayout, SetUpCreatesTheTreeInOrder) {
    const SiteProfile profile;
    const std::vector<ByteText> dirs = LibraryLayout(N("/r")).setupDirectories(profile);
    ASSERT_GE(dirs.size(), 8u + 16 * 6);
    EXPECT_EQ(dirs[0], N("/r/缓存"));
    EXPECT_EQ(dirs[4], N("/r/小说/连载中"));
    EXPECT_EQ(dirs[7], N("/r/小说/ini/连载中"));
    EXPECT_EQ(dirs[8], N("/r/小说/连载中/玄幻奇幻"));
    EXPECT_EQ(dirs[9], N("/r/小说/完本/玄幻小说"));
    EXPECT_EQ(dirs[13], N("/r/缓存/玄幻奇幻"));
    EXPECT_EQ(dirs.size(), 8u + 16 * 6);
    std::set<std::string> cache;
    for (const auto& d : dirs) {
        if (textFind(d, N("/r/缓存/")) == 1)
            cache.insert(d.str());
    }
    EXPECT_EQ(cache.size(), 21u + 1);  // 21 categories, plus the cache dir with a separator
}

TEST(LibraryLayout, SynopsisReadsUpToZeroOrEndOfFileByte) {
    struct Case {
        std::string data;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {std::string("ab\0cd", 5), "ab"},
        {"ab\x1A"
         "cd",
         "ab"},
        {"\x81\x1A"
         "x\x1A"
         "y",
         "\x81\x1A"
         "x"},  // 0x1A as a trail byte stays
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synopsisFromFile(c.data).str(), c.expected);
}

}  // namespace
}  // namespace lumora
