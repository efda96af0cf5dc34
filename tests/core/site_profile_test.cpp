/*
 * Checks the SiteProfile built for a host: its named markers, its finished and ongoing category
 * tables, and the URLs made from them. siteHostsAt supplies the host and port that the URLs and
 * the cover base shown here start with, so byte counts and URLs are checked for a fixed host.
 * Markers are looked up by GBK name through marker() or read as fields of markers(). The last test
 * writes the tables and marker texts out in full, so the profile is compared with literal values
 * rather than with itself.
 */
#include "core/site_profile.h"

#include <gtest/gtest.h>

#include "core/gbk.h"

namespace lumora {
namespace {

TEST(SiteProfile, MarkersHaveTheirExactLengths) {
    const SiteProfile profile(siteHostsAt("books.example:8080"));
    // Two markers end in the cover address and grow with the host, so their expected byte counts
    // add this length.
    const int coverBase = textLength(profile.coverBase());
    ASSERT_EQ(profile.coverBase(), ByteText("http://books.example:8080/dianzishu/UploadPic/"));
    struct Case {
        const char* name;
        int bytes;
    };
    // Counts are bytes of the GBK text, so each Chinese character in a marker such as 标题头 counts
    // as two.
    const Case cases[] = {
        {"列表头", 88},  {"列表尾", 99},  {"列表尾1", 51},
        {"小说头", 54},  {"小说尾", 84},  {"序号尾", 16 + coverBase},
        {"标题头", 25},  {"标题尾", 32},  {"作者头", 37},
        {"作者尾", 64},  {"简介头", 47},  {"图片头", 17 + coverBase},
        {"图片尾", 172}, {"总页数头", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textLength(profile.marker(gbk(c.name))), c.bytes) << c.name;
    const Markers& m = profile.markers();
    // The serial-number tail is the picture head without its last byte: both end in the cover
    // address, and the tail stops short of its final "/".
    EXPECT_EQ(m.serialTail, textLeft(m.pictureHead, textLength(m.pictureHead) - 1));
    EXPECT_EQ(textRight(m.novelTail, 6), ByteText("</dl>\r"));
    // A name the profile does not know gives the empty text.
    EXPECT_EQ(profile.marker(gbk("未知")), ByteText());
}

TEST(SiteProfile, NovelTailEndsInALoneCr) {
    const SiteProfile profile;
    const ByteText tail = profile.markers().novelTail;
    const ByteText body = textLeft(tail, textLength(tail) - 1);
    // The tail's final "\r" matches when "\r\n" follows the body but not when "\n" stands alone,
    // so the tail is found only in text that keeps CRLF line ends.
    EXPECT_GT(textFind(ByteText("x") + body + ByteText("\r\n"), tail), 0);
    EXPECT_EQ(textFind(ByteText("x") + body + ByteText("\n"), tail), -1);
}

TEST(SiteProfile, CategoryTablesAndUrls) {
    const SiteProfile profile(siteHostsAt("h:1"));
    EXPECT_EQ(profile.categories(CategoryKind::finished).size(), 16u);
    EXPECT_EQ(profile.categories(CategoryKind::ongoing).size(), 8u);
    const Category first = profile.category(CategoryKind::finished, 0);
    EXPECT_EQ(first.name, gbk("玄幻小说"));
    // listingUrl appends the page number and ".html" to the prefix: a finished prefix ends in
    // "tuijian", giving tuijian1.html, and an ongoing one ends in "list<n>-", giving
    // list40-12.html.
    EXPECT_EQ(SiteProfile::listingUrl(first.listingPrefix, 1),
              ByteText("http://h:1/wanben/xh/tuijian1.html"));
    EXPECT_EQ(SiteProfile::listingUrl(profile.category(CategoryKind::ongoing, 7).listingPrefix, 12),
              ByteText("http://h:1/tongren/list40-12.html"));
    EXPECT_EQ(SiteProfile::listingUrl(profile.category(CategoryKind::ongoing, 0).listingPrefix, 3),
              ByteText("http://h:1/xuanhuan/list1-3.html"));
    EXPECT_EQ(profile.category(CategoryKind::finished, 12).listingPrefix,
              ByteText("http://h:1/wanben/dm/tuijian"));
    EXPECT_EQ(profile.category(CategoryKind::finished, 15).name, gbk("校园小说"));
    // Index 8 is one past the eight ongoing categories; it and negative or large indexes give a
    // category with an empty name and prefix.
    for (int outside : {8, -1, 100}) {
        const Category none = profile.category(CategoryKind::ongoing, outside);
        EXPECT_TRUE(none.name.empty() && none.listingPrefix.empty()) << outside;
    }
    // The id goes between fixed parts of each URL, and a cover path is appended to the cover base
    // with its "/" kept.
    EXPECT_EQ(profile.textPageUrl(ByteText("12345")), ByteText("http://h:1/txt/12345txt.html#"));
    EXPECT_EQ(profile.archiveUrl(ByteText("12345")), ByteText("http://h:1/down/2011/12345.rar"));
    EXPECT_EQ(profile.coverUrl(ByteText("a/b.jpg")),
              ByteText("http://h:1/dianzishu/UploadPic/a/b.jpg"));
    // The update base is the host URL, with no trailing slash.
    EXPECT_EQ(profile.updateBase(), ByteText("http://h:1"));
    EXPECT_EQ(kindWord(CategoryKind::ongoing), gbk("连载中"));
}

// The tables as the site publishes them, written out here rather than taken from the profile, so
// that a wrong path or marker in the profile (and in the pages made from it) is caught.
TEST(SiteProfile, TablesAndMarkersAreTheSitesOwn) {
    const SiteProfile profile(siteHostsAt("h:1"));
    struct Row {
        CategoryKind kind;
        int index;
        const char* name;
        const char* path;
    };
    const Row rows[] = {
        {CategoryKind::finished, 0, "玄幻小说", "/wanben/xh/tuijian"},
        {CategoryKind::finished, 1, "都市小说", "/wanben/ds/tuijian"},
        {CategoryKind::finished, 2, "言情小说", "/wanben/yq/tuijian"},
        {CategoryKind::finished, 3, "黑道小说", "/wanben/heidao/tuijian"},
        {CategoryKind::finished, 4, "修真小说", "/wanben/xiuzhen/tuijian"},
        {CategoryKind::finished, 5, "奇幻小说", "/wanben/qh/tuijian"},
        {CategoryKind::finished, 6, "仙侠小说", "/wanben/xx/tuijian"},
        {CategoryKind::finished, 7, "武侠小说", "/wanben/wx/tuijian"},
        {CategoryKind::finished, 8, "网游小说", "/wanben/wy/tuijian"},
        {CategoryKind::finished, 9, "科幻小说", "/wanben/kh/tuijian"},
        {CategoryKind::finished, 10, "军事小说", "/wanben/js/tuijian"},
        {CategoryKind::finished, 11, "历史小说", "/wanben/ls/tuijian"},
        {CategoryKind::finished, 12, "同人小说", "/wanben/dm/tuijian"},
        {CategoryKind::finished, 13, "穿越小说", "/wanben/cy/tuijian"},
        {CategoryKind::finished, 14, "总裁小说", "/wanben/zcxs/tuijian"},
        {CategoryKind::finished, 15, "校园小说", "/wanben/xiaoyuan/tuijian"},
        {CategoryKind::ongoing, 0, "玄幻奇幻", "/xuanhuan/list1-"},
        {CategoryKind::ongoing, 1, "武侠仙侠", "/wuxia/list2-"},
        {CategoryKind::ongoing, 2, "都市小说", "/dushi/list3-"},
        {CategoryKind::ongoing, 3, "言情小说", "/yanqing/list4-"},
        {CategoryKind::ongoing, 4, "历史军事", "/lishi/list5-"},
        {CategoryKind::ongoing, 5, "网游竞技", "/youxi/list6-"},
        {CategoryKind::ongoing, 6, "科幻灵异", "/kehuan/list7-"},
        {CategoryKind::ongoing, 7, "同人小说", "/tongren/list40-"},
    };
    for (const Row& row : rows) {
        const Category category = profile.category(row.kind, row.index);
        EXPECT_EQ(category.name, gbk(row.name)) << row.path;
        // Each prefix is the host URL followed at once by the row's path.
        EXPECT_EQ(category.listingPrefix, ByteText("http://h:1") + ByteText(row.path)) << row.path;
    }

    // 序号尾 and 图片头 embed this address; 序号尾 drops its final "/".
    const std::string cover = "http://h:1/dianzishu/UploadPic/";
    struct Marker {
        const char* name;
        std::string text;  // UTF-8
    };
    // Marker texts are written in UTF-8 and turned into GBK before comparing, so the Chinese words
    // and brackets in them are checked byte for byte in the code page.
    const Marker markers[] = {
        {"列表头",
         "   <div class=\"mainListInfo\">\r\n                       <div class=\"bl-page "
         "clear\"> \r\n\r\n\r\n"},
        {"列表尾",
         "                        </div></div>\r\n\t\t\t</div>\r\n\r\n\t\t\t\t<div "
         "class=\"mainNextPage\" id=\"NextPageText\">"},
        {"列表尾1", "/div></div>\r\n\t\t\t</div>\r\n\t\t<div class=\"mainNextPage\""},
        {"小说头", "<dl>\r\n\t                  <dt><a target=\"_blank\" href=\""},
        {"小说尾",
         "&nbsp;</span></a></li>\r\n\t      </ul>\r\n\t                </dd>\r\n\t             "
         "  </dl>\r"},
        {"序号尾", ".html\"><img src=\"" + cover.substr(0, cover.size() - 1)},
        {"标题头", ".html\" target=\"_blank\">《"},
        {"标题尾", "》</a></span>&nbsp; <span>作者："},
        {"作者头", "</a></span>&nbsp; <span>作者：</span>"},
        {"作者尾", "<span class=\"book-namvv\"></span></li>\r\n\t\t<li><span>格式：</span>"},
        {"简介头", ".html\" target=\"_blank\"><span class=\"book-info\">"},
        {"图片头", ".html\"><img src=\"" + cover},
        {"图片尾",
         "\" width=\"80\" height=\"104\" border=\"0\"/></a></dt>\r\n                 \t  "
         "<dd>\r\n\t                    <ul>\r\n                              <li "
         "class=\"btou\"><span class=\"book-name\""},
        {"总页数头", "</b><b>"},
    };
    for (const Marker& m : markers)
        EXPECT_EQ(profile.marker(gbk(m.name)), gbk(m.text)) << m.name;
}

}  // namespace
}  // namespace lumora
