/*
 * Turns a set of hosts into everything the programs need to address the site: the URL bases, the
 * two category tables with their listing prefixes, and the marker texts that cut listing pages
 * apart. The constructor derives all of it once, so category prefixes and the picture marker
 * follow whichever hosts were given. Afterwards lookups only read members, and the URL builders
 * append fixed pieces and a stem or page number to a base.
 */
#include "core/site_profile.h"

#include <utility>

#include "core/gbk.h"
#include "lumora_site_hosts.h"

namespace lumora {

// Both words are converted to GBK once, on the first call, and a copy is returned on each call.
ByteText kindWord(CategoryKind kind) {
    static const ByteText finished = gbk("完本");
    static const ByteText ongoing = gbk("连载中");
    return kind == CategoryKind::finished ? finished : ongoing;
}

// The build-time constants, in SiteHosts field order: catalogue, cover, text, download, update.
SiteHosts defaultSiteHosts() {
    return {build::kCatalogueHost, build::kCoverHost, build::kTextHost, build::kDownloadHost,
            build::kUpdateHost};
}

SiteHosts siteHostsAt(const std::string& hostAndPort) {
    return {hostAndPort, hostAndPort, hostAndPort, hostAndPort, hostAndPort};
}

namespace {

using NameAndPath = std::pair<const char*, const char*>;

// Each path is appended to the catalogue base as a listing prefix, so page 2 of 玄幻小说 becomes base
// + "/wanben/xh/tuijian2.html".
const NameAndPath kFinishedTable[] = {
    {"玄幻小说", "/wanben/xh/tuijian"},      {"都市小说", "/wanben/ds/tuijian"},
    {"言情小说", "/wanben/yq/tuijian"},      {"黑道小说", "/wanben/heidao/tuijian"},
    {"修真小说", "/wanben/xiuzhen/tuijian"}, {"奇幻小说", "/wanben/qh/tuijian"},
    {"仙侠小说", "/wanben/xx/tuijian"},      {"武侠小说", "/wanben/wx/tuijian"},
    {"网游小说", "/wanben/wy/tuijian"},      {"科幻小说", "/wanben/kh/tuijian"},
    {"军事小说", "/wanben/js/tuijian"},      {"历史小说", "/wanben/ls/tuijian"},
    {"同人小说", "/wanben/dm/tuijian"},      {"穿越小说", "/wanben/cy/tuijian"},
    {"总裁小说", "/wanben/zcxs/tuijian"},    {"校园小说", "/wanben/xiaoyuan/tuijian"},
};

// Ongoing prefixes end in "-", so page 3 of 玄幻奇幻 becomes base + "/xuanhuan/list1-3.html".
const NameAndPath kOngoingTable[] = {
    {"玄幻奇幻", "/xuanhuan/list1-"}, {"武侠仙侠", "/wuxia/list2-"},
    {"都市小说", "/dushi/list3-"},    {"言情小说", "/yanqing/list4-"},
    {"历史军事", "/lishi/list5-"},    {"网游竞技", "/youxi/list6-"},
    {"科幻灵异", "/kehuan/list7-"},   {"同人小说", "/tongren/list40-"},
};

// Keeps the table's order, which is the index order that SiteProfile::category answers to.
template <size_t N>
std::vector<Category> makeTable(const NameAndPath (&table)[N], const ByteText& catalogueBase) {
    std::vector<Category> categories;
    for (const auto& [name, path] : table) {
        categories.push_back({gbk(name), catalogueBase + ByteText(path)});
    }
    return categories;
}

// Each marker is the GBK form of its literal text, spaces, tabs and CRLF breaks included; only
// pictureHead and serialTail depend on the cover host.
Markers makeMarkers(const ByteText& coverBase) {
    const ByteText imageTag(".html\"><img src=\"");
    Markers m;
    m.listHead =
        gbk("   <div class=\"mainListInfo\">\r\n                       "
            "<div class=\"bl-page clear\"> \r\n\r\n\r\n");
    m.listTail =
        gbk("                        </div></div>\r\n\t\t\t</div>\r\n\r\n\t\t\t\t"
            "<div class=\"mainNextPage\" id=\"NextPageText\">");
    m.listTailOngoing = gbk("/div></div>\r\n\t\t\t</div>\r\n\t\t<div class=\"mainNextPage\"");
    m.novelHead = gbk("<dl>\r\n\t                  <dt><a target=\"_blank\" href=\"");
    m.novelTail =
        gbk("&nbsp;</span></a></li>\r\n\t      </ul>\r\n\t                </dd>\r\n\t"
            "               </dl>\r");
    m.pictureHead = imageTag + coverBase;
    // All of pictureHead but its last character, the '/' that ends the cover base, so it ends in
    // "UploadPic".
    m.serialTail = textLeft(m.pictureHead, textLength(m.pictureHead) - 1);
    m.titleHead = gbk(".html\" target=\"_blank\">《");
    m.titleTail = gbk("》</a></span>&nbsp; <span>作者：");
    m.authorHead = gbk("</a></span>&nbsp; <span>作者：</span>");
    m.authorTail = gbk("<span class=\"book-namvv\"></span></li>\r\n\t\t<li><span>格式：</span>");
    m.synopsisHead = gbk(".html\" target=\"_blank\"><span class=\"book-info\">");
    m.pictureTail =
        gbk("\" width=\"80\" height=\"104\" border=\"0\"/></a></dt>\r\n                 \t  <dd>"
            "\r\n\t                    <ul>\r\n                              "
            "<li class=\"btou\"><span class=\"book-name\"");
    m.totalPagesHead = gbk("</b><b>");
    return m;
}

// The scheme and host of a server: a host given with https:// keeps it, any other is plain http.
std::string origin(const std::string& host) {
    if (host.starts_with("https://") || host.starts_with("http://"))
        return host;
    return "http://" + host;
}

}  // namespace

SiteProfile::SiteProfile(const SiteHosts& hosts)
    : catalogueBase_(ByteText(origin(hosts.catalogue))),
      coverBase_(ByteText(origin(hosts.cover) + "/dianzishu/UploadPic/")),
      textPageBase_(ByteText(origin(hosts.text) + "/txt/")),
      downloadBase_(ByteText(origin(hosts.download) + "/down/2011/")),
      updateBase_(ByteText(origin(hosts.update))),
      finished_(makeTable(kFinishedTable, catalogueBase_)),
      ongoing_(makeTable(kOngoingTable, catalogueBase_)),
      markers_(makeMarkers(coverBase_)) {}

const std::vector<Category>& SiteProfile::categories(CategoryKind kind) const {
    return kind == CategoryKind::finished ? finished_ : ongoing_;
}

// A negative or too-large index gives a default Category rather than failing.
Category SiteProfile::category(CategoryKind kind, int index) const {
    const auto& table = categories(kind);
    if (index < 0 || index >= static_cast<int>(table.size()))
        return {};
    return table[static_cast<size_t>(index)];
}

// Each lookup converts every name to GBK and compares in turn until one matches; an unknown name
// falls through to empty.
ByteText SiteProfile::marker(const ByteText& name) const {
    const std::pair<const char*, const ByteText*> byName[] = {
        {"列表头", &markers_.listHead},         {"列表尾", &markers_.listTail},
        {"列表尾1", &markers_.listTailOngoing}, {"小说头", &markers_.novelHead},
        {"小说尾", &markers_.novelTail},        {"序号尾", &markers_.serialTail},
        {"标题头", &markers_.titleHead},        {"标题尾", &markers_.titleTail},
        {"作者头", &markers_.authorHead},       {"作者尾", &markers_.authorTail},
        {"简介头", &markers_.synopsisHead},     {"图片头", &markers_.pictureHead},
        {"图片尾", &markers_.pictureTail},      {"总页数头", &markers_.totalPagesHead},
    };
    for (const auto& [markerName, text] : byName) {
        if (gbk(markerName) == name)
            return *text;
    }
    return {};
}

const ByteText& SiteProfile::listTail(CategoryKind kind) const {
    return kind == CategoryKind::finished ? markers_.listTail : markers_.listTailOngoing;
}

// The page number is added in decimal without padding: prefix "…/list1-" and page 12 give
// "…/list1-12.html".
ByteText SiteProfile::listingUrl(const ByteText& listingPrefix, int page) {
    return listingPrefix + toText(page) + ByteText(".html");
}

// A stem s gives the text base, then s, then "txt.html#".
ByteText SiteProfile::textPageUrl(const ByteText& stem) const {
    return textPageBase_ + stem + ByteText("txt.html#");
}

// The archive lies under the download host's /down/2011/ directory as stem + ".rar".
ByteText SiteProfile::archiveUrl(const ByteText& stem) const {
    return downloadBase_ + stem + ByteText(".rar");
}

}  // namespace lumora
