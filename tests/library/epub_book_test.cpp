// EPUB books as readers and epubcheck expect them: the container's first entry, the package
// document's records, one document per chapter, escaping, and epubcheck without a complaint.

#include "library/epub_book.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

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
