// Export of a harvested novel from a real library in a temporary run directory: found by title,
// records and cover in the book, and an archive that is not whole writes nothing.

#include "library/epub_export.h"

#include <gtest/gtest.h>

#include "core/gbk.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/library/epubcheck_run.h"
#include "tests/support/crafted_archives.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/catalogue.h"
#include "tools/demo-site/cover_renderer.h"
#include "tools/demo-site/rar_writer.h"

namespace lumora {
namespace {

// Each test gets a fresh temporary directory as its library root, with the layout built on it and
// the default site profile's categories.
class EpubExportTest : public testing::Test {
protected:
    // A directory that already exists is accepted, so SetUp fails only when a needed directory can
    // neither be made nor found.
    void SetUp() override {
        for (const ByteText& d : layout.setupDirectories(profile))
            ASSERT_TRUE(createDirectory(d) || fileExists(d));
    }

    // A novel as the harvest stores it: archive, record, synopsis, cover and index line.
    void harvest(CategoryKind kind, int categoryIndex, const ByteText& title,
                 const ByteData& archive, bool withCover = true) {
        // The archive's path depends on kind, category name and title. The cover's path, further
        // down, depends on the title alone.
        const ByteText category = profile.category(kind, categoryIndex).name;
        const ByteText path = layout.archive(kind, category, title);
        ASSERT_TRUE(writeFile(path, archive));
        ASSERT_TRUE(iniWrite(layout.novelRecord(kind, category, title), title,
                             LibraryLayout::authorKey(), gbk("作者甲")));
        // The synopsis holds & and <, and the test reads them back unescaped from the records, so
        // escaping happens only inside the book.
        ASSERT_TRUE(
            writeFile(layout.synopsisFile(kind, category, title), gbk("一段简介 & <说明>").str()));
        // Writing the same title again rewrites this index key. The test of two novels sharing one
        // title depends on this.
        ASSERT_TRUE(iniWrite(layout.libraryIndex(), LibraryLayout::indexSection(), title, path));
        // Passing withCover as false lets a test harvest a novel with no cover file at all.
        if (withCover) {
            demo::CoverRenderer::prepareFonts();
            demo::CoverRenderer renderer;
            demo::NovelEntry novel;
            novel.ordinal = 7;
            novel.title = title;
            novel.author = gbk("作者甲");
            ASSERT_TRUE(writeFile(layout.cover(title), renderer.cover(novel, 3)));
        }
    }

    // dir is declared before layout because members initialise in declaration order, and layout is
    // built from dir.path().
    fixture::TemporaryDirectory dir;
    LibraryLayout layout{gbk(dir.path())};
    SiteProfile profile;
};

// One GBK-named text entry with CRLF lines: a volume heading and two chapters. No line comes
// before the first heading, so there is no preface.
ByteData novelArchive() {
    return demo::writeStoredRar(
        demo::RarVersion::rar4,
        {{gbk("风起.txt").str(),
          gbk("第一卷 北风\r\n第1章 风起\r\n　　风从北方来。\r\n第2章 云涌\r\n　　云也来了。\r\n")
              .str()}});
}

TEST_F(EpubExportTest, WritesABookWithTheLibrarysRecordsThatPassesEpubcheck) {
    harvest(CategoryKind::finished, 2, gbk("风起"), novelArchive());
    const auto novel = findNovel(layout, profile, gbk("风起"));
    ASSERT_TRUE(novel);
    EXPECT_EQ(novel->kind, CategoryKind::finished);
    EXPECT_EQ(novel->category, profile.category(CategoryKind::finished, 2).name);
    const NovelRecords records = readNovelRecords(layout, *novel);
    EXPECT_EQ(records.author, gbk("作者甲"));
    EXPECT_EQ(records.synopsis, gbk("一段简介 & <说明>"));

    const ByteText output = gbk(dir.native("风起.epub"));
    const EpubExport result = exportNovelEpub(layout, *novel, output);
    EXPECT_EQ(result.state, EpubExportState::written) << result.message;
    // Three sections, 第一卷 北风, 第1章 and 第2章, with no preface because the text opens with a heading.
    EXPECT_EQ(result.chapters, 3);
    EXPECT_NE(result.message.find("《风起》"), std::string::npos);
    const ByteData book = readFile(output);
    // The demo renderer draws a JPEG, so the cover entry is named cover.jpg.
    EXPECT_NE(book.find("cover.jpg"), std::string::npos);
    EXPECT_TRUE(fixture::passesEpubcheck(dir.native("风起.epub")));
}

TEST_F(EpubExportTest, AnArchiveThatIsNotWholeWritesNothing) {
    const ByteData whole = novelArchive();
    // The archive loses its last 30 bytes, and no cover is written, so only the archive can make
    // the export fail.
    harvest(CategoryKind::ongoing, 0, gbk("断了"), whole.substr(0, whole.size() - 30), false);
    const auto novel = findNovel(layout, profile, gbk("断了"));
    ASSERT_TRUE(novel);
    const ByteText output = gbk(dir.native("断了.epub"));
    const EpubExport result = exportNovelEpub(layout, *novel, output);
    EXPECT_EQ(result.state, EpubExportState::archiveNotWhole);
    EXPECT_NE(result.message.find("压缩文件不完整"), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("没有写入任何文件"), std::string::npos);
    // fileSize reporting -1 means no partial book was left at the output path.
    EXPECT_EQ(fileSize(output), -1);
}

// A 1 kB archive that expands to 96 MiB is refused at its bound, with the reason, and nothing
// is written; a cover that is no whole picture leaves the book without one, and says so.
TEST_F(EpubExportTest, ABombWritesNothingAndACutCoverIsLeftOut) {
    harvest(CategoryKind::ongoing, 0, gbk("炸弹"), fixture::bzip2Bomb(96), false);
    const ByteText bombBook = gbk(dir.native("炸弹.epub"));
    const EpubExport refused =
        exportNovelEpub(layout, *findNovel(layout, profile, gbk("炸弹")), bombBook);
    // A bomb gets the same state as a cut archive; only the message tells the two reasons apart.
    EXPECT_EQ(refused.state, EpubExportState::archiveNotWhole);
    EXPECT_NE(refused.message.find("压缩文件解压后过大"), std::string::npos) << refused.message;
    EXPECT_EQ(fileSize(bombBook), -1);

    harvest(CategoryKind::finished, 1, gbk("残图"), novelArchive());
    const ByteText cover = layout.cover(gbk("残图"));
    const ByteData picture = readFile(cover);
    // The cover is cut in half after harvest wrote it whole, so the archive and records stay good.
    ASSERT_TRUE(writeFile(cover, picture.substr(0, picture.size() / 2)));
    const ByteText output = gbk(dir.native("残图.epub"));
    const EpubExport result =
        exportNovelEpub(layout, *findNovel(layout, profile, gbk("残图")), output);
    EXPECT_EQ(result.state, EpubExportState::written) << result.message;
    EXPECT_NE(result.message.find("封面不是完整的图片，书中没有封面"), std::string::npos)
        << result.message;
    // The word cover appears nowhere in the book: neither an entry name nor the cover-image
    // property.
    EXPECT_EQ(readFile(output).find("cover"), std::string::npos);
    EXPECT_TRUE(fixture::passesEpubcheck(dir.native("残图.epub")));
}

// A title with a character no file name holds is found by itself and by its file name (as the
// library browser names it), its records with it.
TEST_F(EpubExportTest, ATitleStoredUnderItsFullWidthNameIsFoundByEither) {
    harvest(CategoryKind::finished, 0, gbk("谁是凶手?"), novelArchive(), false);
    // Both spellings must lead to the novel stored under the ASCII question mark, and its records
    // must be read through the novel that was found.
    for (const char* title : {"谁是凶手?", "谁是凶手？"}) {
        SCOPED_TRACE(title);
        const auto novel = findNovel(layout, profile, gbk(title));
        ASSERT_TRUE(novel);
        EXPECT_EQ(readNovelRecords(layout, *novel).author, gbk("作者甲"));
        EXPECT_EQ(readNovelRecords(layout, *novel).synopsis, gbk("一段简介 & <说明>"));
    }
}

TEST_F(EpubExportTest, KindAndCategoryChooseBetweenTwoNovelsOfOneTitle) {
    harvest(CategoryKind::finished, 0, gbk("同名"), novelArchive(), false);
    harvest(CategoryKind::ongoing, 3, gbk("同名"), novelArchive(), false);
    const ByteText ongoingCategory = profile.category(CategoryKind::ongoing, 3).name;
    // The index names the one harvested last.
    EXPECT_EQ(findNovel(layout, profile, gbk("同名"))->kind, CategoryKind::ongoing);
    // Asking for the finished kind finds the older novel, even though the index names the ongoing
    // one.
    EXPECT_EQ(findNovel(layout, profile, gbk("同名"), CategoryKind::finished)->category,
              profile.category(CategoryKind::finished, 0).name);
    // A category name alone, with no kind, is enough to select the ongoing novel.
    EXPECT_EQ(findNovel(layout, profile, gbk("同名"), std::nullopt, ongoingCategory)->kind,
              CategoryKind::ongoing);
    // An unknown title gives an empty optional, not a novel.
    EXPECT_FALSE(findNovel(layout, profile, gbk("没有这本")));
}

}  // namespace
}  // namespace lumora
