// A novel's text from real RAR archives: the text entry chosen, decoded and cut, and archives
// that give no text.

#include "library/novel_text.h"

#include <gtest/gtest.h>

#include "core/gbk.h"
#include "platform/files.h"
#include "tests/support/crafted_archives.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/rar_writer.h"

namespace lumora {
namespace {

using demo::RarMember;
using demo::RarVersion;
using demo::writeStoredRar;

// One line before the first heading becomes a preface, followed by two chapters, so three sections
// in all. The CRLF endings must come out as plain newlines in the bodies.
const std::string kNovel =
    "简介在前。\r\n第1章 开始\r\n　　正文一。\r\n第2章 结束\r\n　　正文二。\r\n";

// RAR4 stores GBK names and RAR5 UTF-8 ones, yet entryName is the same UTF-8 name for both. The
// .txt and .TXT entries both count as text. The 4000-byte JPEG is larger than either but is not
// chosen, and the GBK novel beats the short notice by size.
TEST(NovelText, TakesTheLargestTextEntryDecodesItAndCutsItIntoChapters) {
    for (const RarVersion version : {RarVersion::rar4, RarVersion::rar5}) {
        const bool gbkNames = version == RarVersion::rar4;
        const ByteData archive = writeStoredRar(
            version, {{gbkNames ? gbk("说明.txt").str() : "说明.txt", "本书来自网络。"},
                      {gbkNames ? gbk("小说.TXT").str() : "小说.TXT", gbk(kNovel).str()},
                      {"cover.jpg", std::string(4000, 'x')}});
        const NovelText novel = novelTextFromArchive(archive);
        ASSERT_EQ(novel.state, NovelTextState::ready);
        EXPECT_EQ(novel.entryName, "小说.TXT");
        EXPECT_EQ(novel.textEntries, 2);
        EXPECT_EQ(novel.text.encoding, TextEncoding::gbk);
        ASSERT_EQ(novel.chapters.size(), 3u);
        EXPECT_EQ(novel.chapters[0].kind, SectionKind::preface);
        EXPECT_EQ(novel.chapters[1].title, "第1章 开始");
        // The body ends in \n, not \r\n, so line endings are converted before cutting.
        EXPECT_EQ(novel.body(novel.chapters[2]), "　　正文二。\n");
        EXPECT_NE(novelTextNote(novel).find("小说.TXT"), std::string::npos);
    }
}

TEST(NovelText, ArchivesThatGiveNoTextSaySo) {
    const ByteData whole = writeStoredRar(RarVersion::rar5, {{"小说.txt", kNovel}});
    struct Case {
        const char* name;
        ByteData bytes;
        NovelTextState state;
    };
    // A web page is not an archive at all, yet it gets the same state as a cut archive.
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() - 20), NovelTextState::archiveNotWhole},
        {"a web page", "<html>404</html>", NovelTextState::archiveNotWhole},
        {"no text entry", writeStoredRar(RarVersion::rar5, {{"a.jpg", "xx"}}),
         NovelTextState::noTextEntry},
        {"a bzip2 bomb", fixture::bzip2Bomb(96), NovelTextState::archiveNotWhole},
    };
    // Whatever the reason, a failed archive yields no chapters and a note for the user.
    for (const Case& c : cases) {
        const NovelText novel = novelTextFromArchive(c.bytes);
        EXPECT_EQ(novel.state, c.state) << c.name;
        EXPECT_TRUE(novel.chapters.empty()) << c.name;
        EXPECT_FALSE(novelTextNote(novel).empty()) << c.name;
    }
    fixture::TemporaryDirectory dir;
    // A file that does not exist is reported like an archive that is not whole.
    EXPECT_EQ(readNovelText(dir.at("missing.rar")).state, NovelTextState::archiveNotWhole);
    ASSERT_TRUE(writeFile(dir.at("bomb.rar"), cases[3].bytes));
    const NovelText bomb = readNovelText(dir.at("bomb.rar"));
    // archiveState keeps the finer reason, tooLarge, behind the coarser archiveNotWhole.
    EXPECT_EQ(bomb.archiveState, ArchiveState::tooLarge);
    EXPECT_NE(novelTextNote(bomb).find("压缩文件解压后过大"), std::string::npos);
}

// A novel in a 7z archive made by bsdtar reads as one in a RAR archive.
TEST(NovelText, ANovelIn7zReads) {
    const NovelText novel =
        novelTextFromArchive(fixture::sevenZipOf("小说.txt", gbk(kNovel).str()));
    ASSERT_EQ(novel.state, NovelTextState::ready) << novelTextNote(novel);
    EXPECT_EQ(novel.entryName, "小说.txt");
    EXPECT_EQ(novel.chapters.size(), 3u);
}

TEST(NovelText, AUtf16TextIsReadAndATextValidInNoEncodingCarriesANote) {
    // The bytes FF FE open a UTF-16LE text, and each code unit is then written low byte first.
    std::string utf16 = "\xFF\xFE";
    for (const char16_t c : std::u16string(u"第1章 甲\n乙"))
        utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    NovelText novel = novelTextFromArchive(writeStoredRar(RarVersion::rar5, {{"a.txt", utf16}}));
    ASSERT_EQ(novel.state, NovelTextState::ready);
    EXPECT_EQ(novel.text.encoding, TextEncoding::utf16le);
    // The text opens with a heading, so there is no preface: one chapter whose body is 乙.
    ASSERT_EQ(novel.chapters.size(), 1u);
    EXPECT_EQ(novel.body(novel.chapters[0]), "乙");
    EXPECT_EQ(novelTextNote(novel), "");

    // GBK text followed by bytes that decode in no encoding: the text is still produced with a
    // replacement marked, and the note reports it.
    novel = novelTextFromArchive(
        writeStoredRar(RarVersion::rar5, {{"a.txt", gbk("第1章 甲\n").str() + "\xFF\xFF"}}));
    EXPECT_TRUE(novel.text.replaced);
    EXPECT_NE(novelTextNote(novel).find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace lumora
