// EPUB books as readers and epubcheck expect them: the container's first entry, the package
// document's records, one document per chapter, escaping, and epubcheck without a complaint.

#include "library/epub_book.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <fstream>
#include <map>
#include <string>

#include "tests/library/epubcheck_run.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/catalogue.h"
#include "tools/demo-site/cover_renderer.h"

namespace lumora {
namespace {

// Every entry of a ZIP file by name, in the order they come, read back with libarchive.
std::vector<std::pair<std::string, std::string>> entriesOf(const ByteData& zip) {
    std::vector<std::pair<std::string, std::string>> entries;
    struct archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    if (archive_read_open_memory(reader, zip.data(), zip.size()) == ARCHIVE_OK) {
        archive_entry* entry;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            std::string data;
            char buffer[8192];
            la_ssize_t n;
            while ((n = archive_read_data(reader, buffer, sizeof buffer)) > 0)
                data.append(buffer, static_cast<size_t>(n));
            entries.emplace_back(archive_entry_pathname(entry), data);
        }
    }
    archive_read_free(reader);
    return entries;
}

void writeBytes(const std::string& path, const ByteData& data) {
    std::ofstream(path, std::ios::binary) << data;
}

ByteData demoCover() {
    demo::CoverRenderer::prepareFonts();
    demo::CoverRenderer renderer;
    demo::NovelEntry novel;
    novel.ordinal = 1;
    novel.title = ByteText("T");
    novel.author = ByteText("A");
    return renderer.cover(novel, 1);
}

const std::string kText =
    "　　开篇的话 <b>&amp;</b>\n"
    "第一卷 潜龙\n"
    "第1章 风起 & \"云涌\"\n"
    "　　风从北方来，<script>不执行</script>。\x01\n"
    "\n"
    "　　第二段。\n"
    "第2章 归来\n"
    "　　完。\n";

TEST(EpubBook, HasTheMimetypeFirstStoredWithoutExtraFieldAndOneDocumentPerChapter) {
    const std::vector<Chapter> chapters = splitChapters(kText);
    ASSERT_EQ(chapters.size(), 4u);
    const auto book =
        makeEpub({"风起之书", "某人", "简介 <一> & 二", demoCover()}, kText, chapters, 1700000000);
    ASSERT_TRUE(book);
    // A reader recognises the book by these bytes at fixed places.
    ASSERT_GT(book->size(), 58u);
    EXPECT_EQ(book->substr(0, 4), "PK\3\4");
    EXPECT_EQ(book->substr(8, 2), std::string("\0\0", 2)) << "mimetype is compressed";
    EXPECT_EQ(book->substr(26, 4), std::string("\x08\0\0\0", 4)) << "an extra field";
    EXPECT_EQ(book->substr(30, 28), "mimetypeapplication/epub+zip");
    // Its sizes and CRC in the local header, no data descriptor after the data.
    EXPECT_EQ(book->substr(6, 2), std::string("\0\0", 2)) << "flags (bit 3: a descriptor)";
    EXPECT_EQ(book->substr(14, 12), std::string("\x6F\x61\xAB\x2C\x14\0\0\0\x14\0\0\0", 12))
        << "CRC-32 and sizes of application/epub+zip";
    EXPECT_EQ(book->substr(58, 4), "PK\3\4") << "the next entry right after the media type";

    const auto entries = entriesOf(*book);
    std::map<std::string, std::string> byName(entries.begin(), entries.end());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().first, "mimetype");
    for (const char* name :
         {"META-INF/container.xml", "OEBPS/content.opf", "OEBPS/toc.ncx", "OEBPS/nav.xhtml",
          "OEBPS/cover.jpg", "OEBPS/text/c0001.xhtml", "OEBPS/text/c0004.xhtml"})
        EXPECT_TRUE(byName.count(name)) << name;
    EXPECT_FALSE(byName.count("OEBPS/text/c0005.xhtml"));

    const std::string& opf = byName["OEBPS/content.opf"];
    EXPECT_NE(opf.find("<dc:title>风起之书</dc:title>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:creator>某人</dc:creator>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:description>简介 &lt;一&gt; &amp; 二</dc:description>"),
              std::string::npos);
    EXPECT_NE(opf.find("<dc:language>zh</dc:language>"), std::string::npos);
    EXPECT_NE(opf.find("2023-11-14T22:13:20Z"), std::string::npos);
    EXPECT_NE(opf.find("properties=\"cover-image\""), std::string::npos);

    const std::string& first = byName["OEBPS/text/c0001.xhtml"];
    EXPECT_NE(first.find("<p>开篇的话 &lt;b&gt;&amp;amp;&lt;/b&gt;</p>"), std::string::npos);
    const std::string& chapter = byName["OEBPS/text/c0003.xhtml"];
    EXPECT_NE(chapter.find("<h2>第1章 风起 &amp; &quot;云涌&quot;</h2>"), std::string::npos);
    EXPECT_NE(
        chapter.find("<p>风从北方来，&lt;script&gt;不执行&lt;/script&gt;。</p>\n<p>第二段。</p>"),
        std::string::npos);
    EXPECT_NE(byName["OEBPS/nav.xhtml"].find(">第2章 归来</a>"), std::string::npos);
    EXPECT_NE(byName["OEBPS/toc.ncx"].find("<text>第2章 归来</text>"), std::string::npos);

    fixture::TemporaryDirectory dir;
    writeBytes(dir.native("book.epub"), *book);
    EXPECT_TRUE(fixture::passesEpubcheck(dir.native("book.epub")));
    // A reader of the ZIP as a stream reads every entry, the stored media type first.
    std::string listing;
    ASSERT_TRUE(fixture::readsAsAStream(dir.native("book.epub"), &listing));
    EXPECT_TRUE(listing.starts_with("mimetype STORED 20\n")) << listing;
    EXPECT_NE(listing.find("OEBPS/text/c0004.xhtml DEFLATED "), std::string::npos) << listing;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'),
              static_cast<std::ptrdiff_t>(entries.size()));
}

// A cover goes into the book only when it reads whole as a picture: bytes cut short or no
// picture behind a JPEG's first bytes would make readers (and epubcheck) refuse the book.
TEST(EpubBook, OnlyAWholePictureBecomesTheCover) {
    const ByteData jpeg = demoCover();
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    const ByteData png(pngBytes.constData(), static_cast<size_t>(pngBytes.size()));
    ByteData badCrc = png;
    badCrc[20] ^= 0x01;  // inside the header chunk
    // GIF87a, 1x1, a two-colour table, one image of one pixel, the trailer.
    const ByteData gif(
        "GIF87a\x01\0\x01\0\x80\0\0\0\0\0\xFF\xFF\xFF,\0\0\0\0\x01\0\x01\0\0"
        "\x02\x02\x44\x01\0;",
        35);
    struct Case {
        const char* what;
        ByteData cover;
        const char* file;  // the cover's entry; nullptr when the book has none
    };
    const Case cases[] = {
        {"a whole JPEG", jpeg, "OEBPS/cover.jpg"},
        {"a whole PNG", png, "OEBPS/cover.png"},
        {"a whole GIF", gif, "OEBPS/cover.gif"},
        {"a JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), nullptr},
        {"a JPEG without its last byte", jpeg.substr(0, jpeg.size() - 1), nullptr},
        {"a JPEG's first bytes, then a page", "\xFF\xD8\xFF\xE0<html>not found</html>", nullptr},
        {"a PNG cut short", png.substr(0, png.size() - 5), nullptr},
        {"a PNG with a wrong CRC", badCrc, nullptr},
        {"a GIF without its trailer", gif.substr(0, gif.size() - 1), nullptr},
    };
    fixture::TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto book = makeEpub({"封面", "", "", c.cover}, kText, splitChapters(kText), 0);
        ASSERT_TRUE(book);
        const auto entries = entriesOf(*book);
        std::map<std::string, std::string> byName(entries.begin(), entries.end());
        EXPECT_EQ(byName.count("OEBPS/cover.xhtml"), c.file ? 1u : 0u);
        if (c.file) {
            EXPECT_EQ(byName[c.file], c.cover);
        }
        EXPECT_EQ(byName["OEBPS/content.opf"].find("cover-image") != std::string::npos,
                  c.file != nullptr);
    }
    // epubcheck passes the book made with the cut cover (it refused the cut picture itself).
    const auto cut =
        makeEpub({"封面", "", "", jpeg.substr(0, jpeg.size() / 2)}, kText, splitChapters(kText), 0);
    ASSERT_TRUE(cut);
    writeBytes(dir.native("cut.epub"), *cut);
    EXPECT_TRUE(fixture::passesEpubcheck(dir.native("cut.epub")));
}

// A title of characters XML cannot carry is no title: the book is 未命名, as with an empty one.
TEST(EpubBook, ATitleXmlCannotCarryBecomesUntitled) {
    for (const std::string& title :
         {std::string("\x01\x02\x1F"), std::string(), std::string("\xEF\xBF\xBE")}) {
        const auto book = makeEpub({title, "", "", ByteData()}, kText, splitChapters(kText), 0);
        ASSERT_TRUE(book);
        const auto entries = entriesOf(*book);
        std::map<std::string, std::string> byName(entries.begin(), entries.end());
        EXPECT_NE(byName["OEBPS/content.opf"].find("<dc:title>未命名</dc:title>"),
                  std::string::npos);
    }
}

TEST(EpubBook, WithoutAuthorSynopsisOrCoverAndWithoutHeadingsStillPassesEpubcheck) {
    std::string text;
    while (text.size() < kPartBytes * 2)
        text += "　　一段没有标题的文字。\n";
    const auto book =
        makeEpub({"无题", "", "", ByteData("not a picture")}, text, splitChapters(text), 0);
    ASSERT_TRUE(book);
    const auto entries = entriesOf(*book);
    for (const auto& [name, data] : entries)
        EXPECT_EQ(name.find("cover"), std::string::npos) << name;
    fixture::TemporaryDirectory dir;
    writeBytes(dir.native("plain.epub"), *book);
    EXPECT_TRUE(fixture::passesEpubcheck(dir.native("plain.epub")));
}

TEST(EpubBook, PictureTypesAreKnownByTheirFirstBytes) {
    EXPECT_EQ(pictureMediaType("\xFF\xD8\xFF\xE0rest"), "image/jpeg");
    EXPECT_EQ(pictureMediaType("\x89PNG\r\n\x1A\nrest"), "image/png");
    EXPECT_EQ(pictureMediaType("GIF89a..."), "image/gif");
    EXPECT_EQ(pictureMediaType("<html>not found</html>"), "");
    EXPECT_EQ(pictureMediaType(""), "");
}

}  // namespace
}  // namespace lumora
