/*
 * Tests a demo novel site end to end: a seeded catalogue of novels in categories, the HTTP server
 * that turns it into listing pages, JPEG covers, RAR archives, text pages and update documents,
 * the delivery faults it can be told to inject, and the standalone program that wraps it. The
 * catalogue tests build Catalogue objects directly. The DemoSiteTest fixture starts a DemoSite on
 * a free port before each test, and its tests fetch pages either through httpGet or through
 * rawGet, which keeps the status, headers and close behaviour. Listing pages are checked by
 * cutting them with the same ListingParser and walkPage the harvest uses, through walk and
 * expectRecordOf. Fault tests first clear the faults and fetch the whole answers, then set one
 * rule and compare a path it hits with one it spares, both found by hitAndSpared. SiteProgram
 * spawns the built program and reads the port from its first output line.
 */
#include "tools/demo-site/demo_site.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/gbk.h"
#include "harvest/cut_steps.h"
#include "harvest/listing_parser.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/http.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/archive_bytes.h"
#include "tools/demo-site/cover_renderer.h"

namespace lumora::demo {
namespace {

using Clock = std::chrono::steady_clock;

// Both category kinds, finished first; most tests loop over this to reach every category of the
// catalogue or the site.
constexpr CategoryKind kBothKinds[] = {CategoryKind::finished, CategoryKind::ongoing};

// One exchange over a fresh connection, read until the server closes it: what httpGet does not
// show (status, headers, the announced length).
struct RawResponse {
    // Stays 0 when no header block arrived or the status line was too short to hold a code, as
    // after a reset connection.
    int status = 0;
    std::string headers;  // the status line and header lines
    ByteData body;
    // True only when recv returned 0, an orderly close; an error, a reset or the receive timeout
    // leave it false.
    bool closedByServer = false;

    // Matching "\r\n" + name + ": " keeps the status line from matching and only matches a name at
    // the start of a header line; the match is case-sensitive and needs exactly one space. For
    // headers "HTTP/1.0 200 OK\r\nContent-Length: 42", the key is found at 15, from is 33, the
    // final find gives npos and substr clamps to the end, giving "42" even for the last header,
    // which has no trailing CRLF.
    std::optional<std::string> header(const std::string& name) const {
        const std::string key = "\r\n" + name + ": ";
        const size_t at = headers.find(key);
        if (at == std::string::npos)
            return std::nullopt;
        const size_t from = at + key.size();
        return headers.substr(from, headers.find("\r\n", from) - from);
    }
};

// Opens a new TCP connection to the loopback address for each call; if socket or connect fails it
// returns the empty response with status 0.
RawResponse rawGet(int port, const std::string& path) {
    RawResponse response;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return response;
    timeval timeout{10, 0};  // a server that never closes fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return response;
    }
    // HTTP/1.0 makes the server close the connection after one answer, so reading until close
    // yields the whole answer without parsing its length.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    std::string raw;
    char buffer[65536];
    // Reads until recv returns 0 (the server closed) or a negative value (error, reset or the
    // ten-second timeout); either way what arrived so far is kept.
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            response.closedByServer = got == 0;
            break;
        }
        raw.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    // The header block ends at the first empty line; without one the response keeps status 0 and
    // empty headers and body.
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return response;
    response.headers = raw.substr(0, end);
    // The body is everything after the four separator bytes, whatever Content-Length announced, so
    // a cut body shows up as shorter than the header says.
    response.body = raw.substr(end + 4);
    // In "HTTP/1.1 503 Service Unavailable" characters 9 to 11 are "503"; the size test makes sure
    // those three characters exist before stoi reads them.
    if (response.headers.size() > 12)
        response.status = std::stoi(response.headers.substr(9, 3));
    return response;
}

// The path of a URL on the demo site ("http://127.0.0.1:PORT/..." less the address).
std::string pathOf(const ByteText& url) {
    const std::string& text = url.str();
    return text.substr(text.find('/', std::string("http://").size()));
}

// Characters of a GBK text, or -1 when the bytes are not GBK.
int gbkCharacters(const ByteText& text) {
    // Converting to UTF-8 first both rejects bytes that are not GBK and lets characters be counted
    // by lead bytes.
    const auto utf8 = gbkToUtf8(text.str());
    if (!utf8)
        return -1;
    int count = 0;
    // UTF-8 continuation bytes look like 10xxxxxx, so counting the other bytes counts characters:
    // two Chinese characters are six UTF-8 bytes of which two are lead bytes, giving 2.
    for (unsigned char c : *utf8)
        count += (c & 0xC0) != 0x80;
    return count;
}

// The novel total as the single-book edition cuts it: the last p bytes of the page, where p is
// the position of the last total-pages marker, up to their first marker, after "总数：".
ByteText cutTotal(const ByteText& page, const ByteText& totalPagesHead) {
    // Three cuts in the order the single-book edition makes them: the tail from the last marker's
    // position, the part of that tail before its first marker, then what follows the label.
    const ByteText tail = textRight(page, textFindLast(page, totalPagesHead, true));
    const ByteText head = textLeft(tail, textFind(tail, totalPagesHead, 1, true) - 1);
    return textAfter(head, gbk("总数："));
}

// A new parser per call, so nothing carries over from one page to the next; every record walkPage
// reports is kept, at most kBatchBlockLimit of them, and the second callback is left empty.
std::vector<NovelRecord> walk(const SiteProfile& profile, const ByteText& page, CategoryKind kind) {
    ListingParser parser(profile);
    std::vector<NovelRecord> records;
    walkPage(
        parser, page, kind, kBatchBlockLimit,
        [&](const NovelRecord& record) { records.push_back(record); }, [] {});
    return records;
}

// The cover, archive and text page URLs are rebuilt from the same profile, so a record only
// matches when the parser cut the exact URLs the site wrote.
void expectRecordOf(const NovelRecord& record, const NovelEntry& novel,
                    const SiteProfile& profile) {
    EXPECT_EQ(record.stem, novel.stem);
    EXPECT_EQ(record.title, novel.title);
    EXPECT_EQ(record.author, novel.author);
    EXPECT_EQ(record.synopsis, novel.synopsis);
    EXPECT_EQ(record.coverUrl, profile.coverUrl(novel.coverPath));
    EXPECT_EQ(record.archiveUrl, profile.archiveUrl(novel.stem));
    EXPECT_EQ(record.textPageUrl, profile.textPageUrl(novel.stem));
}

// Google Test makes a new fixture for each test, so every test starts its own site on port 0,
// which lets the system pick a free port; SetUp's assertion stops the test when start reports no
// port.
class DemoSiteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(site_.start(0), 0); }

    // site_.address() is the host and port the site listens on, so path must begin with a slash.
    ByteData get(const std::string& path) const {
        return httpGet(ByteText("http://" + site_.address() + path));
    }
    // Fetches the page by its absolute listing URL and turns the bytes into text with textOf; the
    // zero-byte test expects that text to end where the page's zero byte sits.
    ByteText listingPage(CategoryKind kind, int index, int page) const {
        const SiteProfile profile = site_.profile();
        return textOf(
            httpGet(SiteProfile::listingUrl(profile.category(kind, index).listingPrefix, page)));
    }
    // Builds the same URL as listingPage without fetching it; rawGet, the request logs and
    // SCOPED_TRACE want the path only.
    std::string listingPath(CategoryKind kind, int index, int page) const {
        return pathOf(
            SiteProfile::listingUrl(site_.profile().category(kind, index).listingPrefix, page));
    }

    DemoSite site_;
};

// Two catalogues of seed 7 must agree on every field of every novel; seed 8 must differ either in
// its number of novels or in at least one title.
TEST(DemoCatalogueTest, IsTheSameForOneSeedAndRealisticInEveryCategory) {
    const Catalogue catalogue(7);
    const Catalogue again(7);
    const Catalogue other(8);
    ASSERT_EQ(again.novels().size(), catalogue.novels().size());
    // Starts true when the counts already differ; otherwise a single differing title at a shared
    // index sets it.
    bool otherDiffers = other.novels().size() != catalogue.novels().size();
    for (size_t i = 0; i < catalogue.novels().size(); ++i) {
        const NovelEntry& a = catalogue.novels()[i];
        const NovelEntry& b = again.novels()[i];
        EXPECT_TRUE(a.stem == b.stem && a.title == b.title && a.author == b.author &&
                    a.synopsis == b.synopsis && a.coverPath == b.coverPath &&
                    a.archiveSize == b.archiveSize && titleOnPages(a) == titleOnPages(b))
            << i;
        // Seed 8 may give fewer novels, so only indexes it has are compared.
        if (i < other.novels().size())
            otherDiffers |= other.novels()[i].title != a.title;
    }
    EXPECT_TRUE(otherDiffers);

    const SiteProfile profile;
    std::set<std::string> stems, coverPaths, titles;
    int small = 0, middle = 0, large = 0;
    for (CategoryKind kind : kBothKinds) {
        ASSERT_EQ(catalogue.categories(kind).size(), profile.categories(kind).size());
        for (const CategoryListing& category : catalogue.categories(kind)) {
            SCOPED_TRACE(gbkToUtf8Lenient(profile.category(kind, category.index).name.str()));
            const int pages = category.pageCount();
            EXPECT_GE(pages, 3);
            EXPECT_LE(pages, 12);
            // Finished categories list 20 novels a page, ongoing ones 12.
            EXPECT_EQ(category.perPage, kind == CategoryKind::finished ? 20 : 12);
            // The last of a category's own pages is never full.
            EXPECT_LT(catalogue.page(category, pages).size(), size_t(category.perPage));
            // The single-book edition counts pages by rounding total / perPage.
            EXPECT_EQ(toInt(roundNumber(double(category.total) / category.perPage)), pages);
            // Only the hostile titles' category has pages beyond those of its own novels.
            const bool hostile = kind == catalogue.hardCases().hostileKind &&
                                 category.index == catalogue.hardCases().hostileCategory;
            EXPECT_EQ(category.lastPage(), hostile ? pages + 3 : pages);
            // Past the last page, including the hostile category's extra pages, the catalogue
            // lists nothing.
            EXPECT_TRUE(catalogue.page(category, category.lastPage() + 1).empty());
        }
    }
    for (const NovelEntry& novel : catalogue.novels()) {
        SCOPED_TRACE(novel.ordinal);
        // The hostile titles are anything but realistic; their own test looks at them.
        if (novel.page <= catalogue.category(novel.kind, novel.categoryIndex).pageCount()) {
            const int titleLength = gbkCharacters(novel.title);
            EXPECT_TRUE(titleLength >= 2 && titleLength <= 8) << titleLength;
        }
        const int authorLength = gbkCharacters(novel.author);
        EXPECT_TRUE(authorLength >= 2 && authorLength <= 4) << authorLength;
        // The empty-synopsis hard case has length 0 and is left out of the range check.
        if (novel.ordinal != catalogue.hardCases().emptySynopsis) {
            const int synopsisLength = gbkCharacters(novel.synopsis);
            EXPECT_TRUE(synopsisLength >= 60 && synopsisLength <= 200) << synopsisLength;
        }
        // A stem holds ASCII digits only.
        EXPECT_EQ(novel.stem.str().find_first_not_of("0123456789"), std::string::npos);
        // set::insert returns false in .second for a value already present, so each of these
        // checks fails on a duplicate stem, cover path or title.
        EXPECT_TRUE(stems.insert(novel.stem.str()).second);
        EXPECT_TRUE(coverPaths.insert(novel.coverPath.str()).second);
        // The ongoing copy of the shared title is the only title allowed to repeat; its finished
        // twin is still inserted and checked.
        if (novel.ordinal != catalogue.hardCases().sharedTitleOngoing) {
            EXPECT_TRUE(titles.insert(novel.title.str()).second);
        }
        // Lookups must return the address of the novel in the catalogue's own vector, not merely
        // an equal entry.
        EXPECT_EQ(catalogue.findByStem(novel.stem.str()), &novel);
        EXPECT_EQ(catalogue.findByCoverPath(novel.coverPath.str()), &novel);
        // The edges fall into the lower bucket: 30000 bytes counts as small, 300000 as middle,
        // 300001 as large.
        small += novel.archiveSize <= 30000;
        middle += novel.archiveSize > 30000 && novel.archiveSize <= 300000;
        large += novel.archiveSize > 300000;
    }
    EXPECT_GT(small, 100);
    EXPECT_GT(middle, 100);
    EXPECT_GT(large, 100);
}

// Every hard case sits on the first page of a category with index 0, so a test that reads only the
// first pages meets them all.
TEST(DemoCatalogueTest, HoldsTheHardCasesOnTheFirstPages) {
    const Catalogue catalogue;
    const HardCases& hard = catalogue.hardCases();
    // at() throws on an ordinal outside the catalogue instead of reading past its end.
    const auto novel = [&](int ordinal) -> const NovelEntry& {
        return catalogue.novels().at(static_cast<size_t>(ordinal));
    };

    // A double-byte character whose trail byte is 0x5C, found on character boundaries.
    const std::string& title = novel(hard.trailByte5cTitle).title.str();
    // Steps through the title a character at a time: a byte below 0x80 stands alone, any other
    // byte takes the next one as its trail. A trail byte 0x5C sets the flag, as in "\x95\x5C"; an
    // ASCII backslash standing alone does not.
    bool trail5c = false;
    for (size_t i = 0; i + 1 < title.size(); ++i) {
        if (static_cast<unsigned char>(title[i]) < 0x80)
            continue;
        trail5c |= title[i + 1] == '\\';
        // Skips the trail byte so that it is never read as the lead of the next character.
        ++i;
    }
    EXPECT_TRUE(trail5c);

    EXPECT_TRUE(novel(hard.emptySynopsis).synopsis.empty());
    EXPECT_FALSE(novel(hard.emptySynopsis).title.empty());

    const NovelEntry& finished = novel(hard.sharedTitleFinished);
    const NovelEntry& ongoing = novel(hard.sharedTitleOngoing);
    EXPECT_EQ(finished.title, ongoing.title);
    EXPECT_EQ(finished.kind, CategoryKind::finished);
    EXPECT_EQ(ongoing.kind, CategoryKind::ongoing);
    EXPECT_NE(finished.stem, ongoing.stem);

    // A multiset counts repeats: each of the four edge sizes must belong to exactly two of the
    // threshold archives.
    std::multiset<int> sizes;
    for (int ordinal : hard.thresholdArchives)
        sizes.insert(novel(ordinal).archiveSize);
    for (int size : {30000, 30001, 300000, 300001})
        EXPECT_EQ(sizes.count(size), 2u) << size;

    // All hard-case ordinals together, to check each lies on page 1 of category 0; the kind is not
    // checked, since the shared title is in both.
    std::vector<int> all = hard.thresholdArchives;
    all.insert(all.end(), {hard.trailByte5cTitle, hard.emptySynopsis, hard.sharedTitleFinished,
                           hard.sharedTitleOngoing});
    for (int ordinal : all) {
        EXPECT_EQ(novel(ordinal).page, 1) << ordinal;
        EXPECT_EQ(novel(ordinal).categoryIndex, 0) << ordinal;
    }
}

// A GBK text cut into its characters: a lead byte 0x81-0xFE takes the next byte with it, any
// other byte (ASCII, 0x80) stands alone.
std::vector<std::string> charactersOf(const std::string& bytes) {
    std::vector<std::string> characters;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = lead >= 0x81 && lead <= 0xFE && i + 1 < bytes.size() ? 2 : 1;
        characters.push_back(bytes.substr(i, length));
        // Together with the loop's ++i this moves past the whole character, one byte or two.
        i += length - 1;
    }
    return characters;
}

// The nine hostile novels must sit on the three pages after the hostile category's own, in a fixed
// order, with ordinals after all regular novels.
TEST(DemoCatalogueTest, HoldsTheHostileTitlesOnExtraPagesOfOneCategory) {
    const Catalogue catalogue;
    const HardCases& hard = catalogue.hardCases();
    const CategoryListing& category = catalogue.category(hard.hostileKind, hard.hostileCategory);
    const auto novel = [&](int ordinal) -> const NovelEntry& {
        return catalogue.novels().at(static_cast<size_t>(ordinal));
    };
    // Returns a copy of the title bytes, so the calls below may keep or change it freely.
    const auto title = [&](int ordinal) { return novel(ordinal).title.str(); };

    // Three pages after the category's own, which its total does not count.
    EXPECT_EQ(hard.controlCharacterPage, category.pageCount() + 1);
    EXPECT_EQ(hard.codePagePage, category.pageCount() + 2);
    EXPECT_EQ(hard.zeroBytePage, category.pageCount() + 3);
    EXPECT_EQ(category.lastPage(), hard.zeroBytePage);
    // The category's own pages hold exactly its total; the extra pages add novels the total does
    // not count.
    size_t own = 0;
    for (int page = 1; page <= category.pageCount(); ++page)
        own += catalogue.page(category, page).size();
    EXPECT_EQ(own, size_t(category.total));

    // Appended after every other novel, so that those keep their ordinals.
    size_t regular = 0;
    for (CategoryKind kind : kBothKinds) {
        for (const CategoryListing& each : catalogue.categories(kind))
            regular += size_t(each.total);
    }
    // Exactly three, one for each byte range checked further down.
    ASSERT_EQ(hard.userDefinedAreaTitles.size(), 3u);
    // For each extra page, the ordinals the catalogue must list on it, in page order.
    const struct {
        int page;
        std::vector<int> ordinals;
    } pages[] = {
        {hard.controlCharacterPage,
         {hard.crTitle, hard.lfTitle, hard.crLfTitle, hard.iniPlantingTitle}},
        {hard.codePagePage,
         {hard.userDefinedAreaTitles[0], hard.userDefinedAreaTitles[1],
          hard.userDefinedAreaTitles[2], hard.euroByteTitle}},
        {hard.zeroBytePage, {hard.zeroByteTitle}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.page);
        const auto novels = catalogue.page(category, page.page);
        ASSERT_EQ(novels.size(), page.ordinals.size());
        for (size_t i = 0; i < novels.size(); ++i) {
            EXPECT_EQ(novels[i].ordinal, page.ordinals[i]);
            EXPECT_GE(size_t(novels[i].ordinal), regular);
            EXPECT_EQ(novels[i].page, page.page);
            EXPECT_EQ(novels[i].kind, hard.hostileKind);
            EXPECT_EQ(novels[i].categoryIndex, hard.hostileCategory);
            EXPECT_FALSE(novels[i].synopsis.empty());  // so that a harvest acts on it
        }
    }
    // 4 + 4 + 1 hostile novels on the three extra pages.
    EXPECT_EQ(catalogue.novels().size(), regular + 9);

    // Line breaks of each kind, each without the others.
    EXPECT_NE(title(hard.crTitle).find('\r'), std::string::npos);
    EXPECT_EQ(title(hard.crTitle).find('\n'), std::string::npos);
    EXPECT_NE(title(hard.lfTitle).find('\n'), std::string::npos);
    EXPECT_EQ(title(hard.lfTitle).find('\r'), std::string::npos);
    EXPECT_NE(title(hard.crLfTitle).find("\r\n"), std::string::npos);

    // Chinese, CR LF, the planted line, CR LF, Chinese.
    const std::string planting = title(hard.iniPlantingTitle);
    const std::string plantedLine = hard.plantedKey.str() + "=" + hard.plantedValue.str();
    // If no CR LF is found, npos + 2 wraps round to 1, and a CR LF at position 0 gives 2; the
    // assertion rejects both, so some text comes before the planted line.
    const size_t lineStart = planting.find("\r\n") + 2;
    ASSERT_GT(lineStart, 2u);
    // The planted line must be followed by its own CR LF, with further GBK text after it.
    EXPECT_EQ(planting.substr(lineStart, plantedLine.size() + 2), plantedLine + "\r\n");
    EXPECT_GT(gbkCharacters(ByteText(planting.substr(0, lineStart - 2))), 0);
    EXPECT_GT(gbkCharacters(ByteText(planting.substr(lineStart + plantedLine.size() + 2))), 0);
    // A key an INI reader takes whole, and a value that leaves the run directory.
    EXPECT_GT(gbkCharacters(hard.plantedKey), 0);
    // The key holds none of the characters that could end or split a key on an INI line.
    EXPECT_EQ(hard.plantedKey.str().find_first_of("=[]\r\n;"), std::string::npos);
    // rfind with position 0 only looks at the start, so this holds exactly when the value begins
    // with "../".
    EXPECT_EQ(hard.plantedValue.str().rfind("../", 0), 0u);

    // A character of each user-defined area, found on character boundaries.
    const struct {
        unsigned leadLow, leadHigh, trailLow, trailHigh;
    } areas[] = {{0xAA, 0xAF, 0xA1, 0xFE}, {0xF8, 0xFE, 0xA1, 0xFE}, {0xA1, 0xA7, 0x40, 0xA0}};
    for (size_t area = 0; area < 3; ++area) {
        SCOPED_TRACE(area);
        const std::string bytes = title(hard.userDefinedAreaTitles[area]);
        bool inArea = false;
        // Only two-byte characters are compared, so an ASCII byte that happens to fall in a range
        // cannot count.
        for (const std::string& character : charactersOf(bytes)) {
            if (character.size() != 2)
                continue;
            const auto lead = static_cast<unsigned char>(character[0]);
            const auto trail = static_cast<unsigned char>(character[1]);
            inArea |= lead >= areas[area].leadLow && lead <= areas[area].leadHigh &&
                      trail >= areas[area].trailLow && trail <= areas[area].trailHigh;
        }
        EXPECT_TRUE(inArea);
    }
    // The euro sign of code page 936: 0x80 as a character of its own.
    const auto euroCharacters = charactersOf(title(hard.euroByteTitle));
    EXPECT_NE(std::find(euroCharacters.begin(), euroCharacters.end(), "\x80"),
              euroCharacters.end());
    // The lenient conversion is expected to turn that byte into the euro sign.
    EXPECT_NE(gbkToUtf8Lenient(title(hard.euroByteTitle)).find("€"), std::string::npos);

    // The pages write the whole title; `title` is what a program reads of it.
    const NovelEntry& zero = novel(hard.zeroByteTitle);
    // titleWithZero holds exactly one zero byte, and not as its last byte, so bytes follow it.
    const size_t at = zero.titleWithZero.find('\0');
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(zero.titleWithZero.find('\0', at + 1), std::string::npos);
    EXPECT_LT(at + 1, zero.titleWithZero.size());
    // title is the part before the zero byte.
    EXPECT_EQ(zero.title.str(), zero.titleWithZero.substr(0, at));
    EXPECT_GT(gbkCharacters(zero.title), 0);
    EXPECT_EQ(titleOnPages(zero), zero.titleWithZero);
    // Only the zero-byte novel has a titleWithZero; every other novel shows its plain title on the
    // pages.
    for (const NovelEntry& other : catalogue.novels()) {
        if (other.ordinal != hard.zeroByteTitle) {
            EXPECT_TRUE(other.titleWithZero.empty()) << other.ordinal;
            EXPECT_EQ(titleOnPages(other), other.title.str()) << other.ordinal;
        }
    }
}

// Every page of every category, the hostile titles' pages included, and the page past the last,
// through the batch edition's cut and the single-book edition's total cut. The page whose text
// a zero byte ends has a test of its own.
TEST_F(DemoSiteTest, EveryListingPageCutsIntoTheCatalogueNovels) {
    const SiteProfile profile = site_.profile();
    const Catalogue& catalogue = site_.catalogue();
    const HardCases& hard = catalogue.hardCases();
    for (CategoryKind kind : kBothKinds) {
        for (const CategoryListing& category : catalogue.categories(kind)) {
            for (int page = 1; page <= category.lastPage() + 1; ++page) {
                if (kind == hard.hostileKind && category.index == hard.hostileCategory &&
                    page == hard.zeroBytePage) {
                    continue;
                }
                SCOPED_TRACE(listingPath(kind, category.index, page));
                const ByteText text = listingPage(kind, category.index, page);
                const auto expected = catalogue.page(category, page);
                if (page <= category.lastPage()) {
                    // 3000 bytes is the length these tests use to tell a full listing page from a
                    // short one; the page past the last must be short.
                    EXPECT_GT(textLength(text), 3000);
                } else {
                    EXPECT_LT(textLength(text), 3000);
                    EXPECT_TRUE(expected.empty());
                }
                // Every page, even the page past the last, carries the category's total, since the
                // single-book edition can read it from any of them.
                EXPECT_EQ(cutTotal(text, profile.markers().totalPagesHead), toText(category.total));

                const std::vector<NovelRecord> records = walk(profile, text, kind);
                // walkPage reports one record more than the novels, the last with an empty title,
                // unless the block limit is reached first. For 20 novels and a limit above 20 that
                // makes 21 records; the page past the last gives 1.
                const size_t walked = std::min<size_t>(expected.size() + 1, kBatchBlockLimit);
                ASSERT_EQ(records.size(), walked);
                // Only the records that stand for novels are compared field by field.
                for (size_t i = 0; i < expected.size(); ++i) {
                    expectRecordOf(records[i], expected[i], profile);
                }
                // When the limit cut the walk short there is no trailing empty record to check.
                if (expected.size() < size_t(kBatchBlockLimit)) {
                    EXPECT_TRUE(records.back().title.empty());
                }
            }
        }
    }
}

// Takes the first page of every category and fetches each novel's cover, archive and text page
// through the URLs the profile builds.
TEST_F(DemoSiteTest, CoversArchivesAndTextPagesFollowTheCatalogue) {
    const Catalogue& catalogue = site_.catalogue();
    const SiteProfile profile = site_.profile();
    for (CategoryKind kind : kBothKinds) {
        for (const CategoryListing& category : catalogue.categories(kind)) {
            for (const NovelEntry& novel : catalogue.page(category, 1)) {
                SCOPED_TRACE(novel.ordinal);
                const ByteData cover = get(pathOf(profile.coverUrl(novel.coverPath)));
                ASSERT_GT(cover.size(), 2000u);
                // Every JPEG begins with the bytes FF D8.
                EXPECT_EQ(cover.substr(0, 2), "\xFF\xD8");
                const QImage picture =
                    QImage::fromData(reinterpret_cast<const uchar*>(cover.data()),
                                     static_cast<int>(cover.size()), "JPEG");
                EXPECT_EQ(picture.width(), kCoverWidth);
                EXPECT_EQ(picture.height(), kCoverHeight);

                const ByteData archive = get(pathOf(profile.archiveUrl(novel.stem)));
                // The served archive must be exactly the size the catalogue gives the novel, begin
                // with the RAR signature and read as a whole archive.
                EXPECT_EQ(archive.size(), size_t(novel.archiveSize));
                EXPECT_EQ(archive.substr(0, kRarSignatureLength),
                          ByteData(kRarSignature, kRarSignatureLength));
                EXPECT_TRUE(readArchive(archive).whole());

                const ByteData textPage = get(pathOf(profile.textPageUrl(novel.stem)));
                EXPECT_NE(textPage.find(novel.title.str()), std::string::npos);
                // The text page must carry the title and the absolute archive URL, so a harvest
                // can find the archive from it.
                EXPECT_NE(textPage.find(profile.archiveUrl(novel.stem).str()), std::string::npos);
            }
        }
    }
}

// Lines of a GBK text that begin with "第", digits and "章 ".
int chapterHeadings(const ByteData& text) {
    const ByteData head = gbk("第").str(), tail = gbk("章 ").str();
    int count = 0;
    for (size_t line = 0; line < text.size();) {
        size_t end = text.find("\r\n", line);
        end = end == std::string::npos ? text.size() : end;
        size_t at = line + head.size();
        if (text.compare(line, head.size(), head) == 0) {
            const size_t digits = at;
            while (at < end && text[at] >= '0' && text[at] <= '9')
                ++at;
            count += at > digits && text.compare(at, tail.size(), tail) == 0;
        }
        // After the last line end equals the size, so line moves past the size and the loop ends.
        line = end + 2;
    }
    return count;
}

// Every novel of the catalogue's size edges and hard titles, and every seventh other one: a whole
// stored archive of exactly the catalogue's size in the novel's version, the text named after
// the title with as many chapter headings as the catalogue says.
TEST(DemoArchiveTest, ArchivesAreWholeRarOfTheCataloguesSize) {
    const Catalogue catalogue;
    const HardCases& hard = catalogue.hardCases();
    std::set<int> chosen(hard.thresholdArchives.begin(), hard.thresholdArchives.end());
    chosen.insert({hard.trailByte5cTitle, hard.crTitle, hard.lfTitle, hard.iniPlantingTitle,
                   hard.euroByteTitle, hard.zeroByteTitle});
    chosen.insert(hard.userDefinedAreaTitles.begin(), hard.userDefinedAreaTitles.end());
    for (const NovelEntry& novel : catalogue.novels()) {
        if (novel.ordinal % 7 == 0)
            chosen.insert(novel.ordinal);
    }
    std::set<RarVersion> versions;
    int withSecondFile = 0;
    for (int ordinal : chosen) {
        const NovelEntry& novel = catalogue.novels()[static_cast<size_t>(ordinal)];
        SCOPED_TRACE(ordinal);
        // Builds the archive bytes without the server, from the novel and the catalogue's seed.
        const ByteData bytes = archiveBytes(novel, catalogue.seed());
        ASSERT_EQ(bytes.size(), size_t(novel.archiveSize));
        const ArchiveReading reading = readArchive(bytes);
        ASSERT_TRUE(reading.whole()) << reading.detail;
        versions.insert(archiveVersion(novel));
        // readArchive reports RAR4 archives as "RAR" and RAR5 ones as "RAR5".
        EXPECT_EQ(reading.format, archiveVersion(novel) == RarVersion::rar4 ? "RAR" : "RAR5");
        ASSERT_EQ(reading.entries.size(), hasSecondFile(novel) ? 2u : 1u);
        withSecondFile += hasSecondFile(novel);
        // The entry name is checked only for titles that gbkToUtf8 accepts as GBK.
        if (gbkToUtf8(novel.title.str())) {
            EXPECT_EQ(reading.entries[0].name, novel.title + ByteText(".txt"));
        }
        const auto text = archiveEntryData(bytes, 0);
        ASSERT_TRUE(text);
        EXPECT_TRUE(gbkToUtf8(*text)) << "the text is GBK";
        EXPECT_EQ(chapterHeadings(*text), chapterCount(novel));
    }
    // The chosen novels must cover both RAR versions and at least one archive with a second file.
    EXPECT_EQ(versions.size(), 2u);
    EXPECT_GT(withSecondFile, 0);
}

// bsdtar, another reader on libarchive, lists and extracts what the site serves.
TEST_F(DemoSiteTest, BsdtarReadsTheArchives) {
    fixture::TemporaryDirectory dir;
    const SiteProfile profile = site_.profile();
    // The first four novels on page 1 of the first finished category.
    const auto novels = site_.catalogue().page(CategoryKind::finished, 0, 1);
    ASSERT_GE(novels.size(), 4u);
    for (const NovelEntry& novel : novels.first(4)) {
        SCOPED_TRACE(novel.ordinal);
        const ByteData bytes = get(pathOf(profile.archiveUrl(novel.stem)));
        const std::string file = dir.native(std::to_string(novel.ordinal) + ".rar");
        ASSERT_TRUE(writeFile(gbk(file), bytes));
        // Runs a shell command and returns pclose's wait status, which is 0 only when the command
        // exited with 0, together with everything it wrote to standard output; -1 if popen failed.
        const auto run = [](const std::string& command) {
            std::string output;
            FILE* pipe = ::popen(command.c_str(), "r");
            if (!pipe)
                return std::pair(-1, output);
            char buffer[65536];
            for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                output.append(buffer, got);
            return std::pair(::pclose(pipe), output);
        };
        // The path is quoted for the shell; bsdtar -t prints one line per entry.
        const auto [listed, names] = run("bsdtar -tf '" + file + "'");
        EXPECT_EQ(listed, 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), hasSecondFile(novel) ? 2 : 1);
        // -xO writes every entry to standard output one after the other, so the expected bytes are
        // the first entry followed by the second when there is one.
        const auto [extracted, contents] = run("bsdtar -xOf '" + file + "'");
        EXPECT_EQ(extracted, 0);
        ByteData expected = *archiveEntryData(bytes, 0);
        if (hasSecondFile(novel))
            expected += *archiveEntryData(bytes, 1);
        EXPECT_EQ(contents, expected);
        // A cut copy makes bsdtar fail as well.
        ASSERT_TRUE(writeFile(gbk(file), bytes.substr(0, bytes.size() / 2)));
        EXPECT_NE(run("bsdtar -xOf '" + file + "' 2>/dev/null").first, 0);
    }
}

// Covers are drawn on the server's threads; drawn at once they must equal those drawn one by one.
TEST_F(DemoSiteTest, CoversDrawnConcurrentlyEqualTheSequentialOnes) {
    DemoSite sequential;
    ASSERT_GT(sequential.start(0), 0);
    const auto novels = site_.catalogue().page(CategoryKind::finished, 1, 2);
    std::vector<ByteData> concurrent(novels.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Thread t takes indexes t, t+4, t+8 and so on, so each element of concurrent is written
        // by exactly one thread, and join comes before any element is read.
        threads.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < novels.size(); i += 4) {
                concurrent[i] = get(pathOf(site_.profile().coverUrl(novels[i].coverPath)));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < novels.size(); ++i) {
        // The sequential covers are fetched from the main thread, one after another.
        const ByteData alone = httpGet(sequential.profile().coverUrl(novels[i].coverPath));
        EXPECT_GT(alone.size(), 2000u);
        EXPECT_EQ(concurrent[i], alone) << i;
    }
}

TEST_F(DemoSiteTest, UpdateServerNamesItsExecutablesAndServesThem) {
    // The version document holds the version text alone, the default until setUpdateVersion
    // changes it.
    EXPECT_EQ(get(kVersionPath), kDefaultUpdateVersion);
    site_.setUpdateVersion("1201");
    EXPECT_EQ(get(kVersionPath), "1201");

    // The lengths are given so that the bytes after the embedded zero byte are kept: 7 letters,
    // the zero, 0x01 and 0xFF make 10; "batch edition" and CR LF make 15.
    const ByteData updater("updater\0\x01\xFF", 10);
    const ByteData batch("batch edition\r\n", 15);
    site_.setUpdaterExecutable(updater);
    site_.setBatchExecutable(batch);
    // For each program, the path of the document naming it, the path of the file it names, and the
    // bytes set for it.
    const struct {
        const char* document;
        const char* file;
        ByteData bytes;
    } executables[] = {{kUpdaterUrlPath, kUpdaterFilePath, updater},
                       {kBatchUrlPath, kBatchFilePath, batch}};
    for (const auto& executable : executables) {
        const ByteData url = get(executable.document);
        // The document holds the file's absolute URL on this site, and fetching that URL gives the
        // bytes set.
        EXPECT_EQ(url, "http://" + site_.address() + executable.file);
        EXPECT_EQ(httpGet(ByteText(url)), executable.bytes);
    }
}

// The hostile titles' novels are served like any other, their covers drawn whatever the titles
// hold. The zero byte's page is long enough for a harvest's page fetch to go on, but its text
// ends inside the title, before the list tail: the cut finds no novel. The page after it is
// short.
TEST_F(DemoSiteTest, ServesTheHostileTitlesAndTheZeroByteEndsItsPageText) {
    const Catalogue& catalogue = site_.catalogue();
    const HardCases& hard = catalogue.hardCases();
    const SiteProfile profile = site_.profile();
    const CategoryListing& category = catalogue.category(hard.hostileKind, hard.hostileCategory);
    for (int page = hard.controlCharacterPage; page <= category.lastPage(); ++page) {
        for (const NovelEntry& novel : catalogue.page(category, page)) {
            SCOPED_TRACE(novel.ordinal);
            const ByteData cover = get(pathOf(profile.coverUrl(novel.coverPath)));
            const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(cover.data()),
                                                    static_cast<int>(cover.size()), "JPEG");
            EXPECT_EQ(picture.size(), QSize(kCoverWidth, kCoverHeight));
            EXPECT_EQ(get(pathOf(profile.archiveUrl(novel.stem))).size(),
                      size_t(novel.archiveSize));
            // The text page must hold the title as written on the pages, the zero byte and the
            // bytes after it included.
            EXPECT_NE(get(pathOf(profile.textPageUrl(novel.stem))).find(titleOnPages(novel)),
                      std::string::npos);
        }
    }

    const NovelEntry& zero = catalogue.novels().at(size_t(hard.zeroByteTitle));
    const ByteData body =
        get(listingPath(hard.hostileKind, hard.hostileCategory, hard.zeroBytePage));
    // The whole body is long and holds the whole title with its zero byte; textOf must stop at
    // that byte, so the text ends with the part before it.
    EXPECT_GE(body.size(), 3000u);
    EXPECT_NE(body.find(zero.titleWithZero), std::string::npos);
    const ByteText text = textOf(body);
    EXPECT_TRUE(text.str().ends_with(zero.title.str()));
    // With the text ending inside the title, the walk reports only the empty trailing record.
    const std::vector<NovelRecord> records = walk(profile, text, hard.hostileKind);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].title.empty());
    EXPECT_LT(
        textLength(listingPage(hard.hostileKind, hard.hostileCategory, hard.zeroBytePage + 1)),
        3000);
}

// A directory of program files replaces the set executables: each file is read at every request,
// and a program whose file is missing is named by an empty document while its URL answers 404.
TEST_F(DemoSiteTest, ProgramDirectoryOffersItsFilesAndNoUrlForAMissingOne) {
    fixture::TemporaryDirectory programs;
    ASSERT_FALSE(programs.path().empty());
    // The temporary ofstream is closed at the end of the statement, so the file is complete before
    // the next request reads it.
    const auto write = [&](const char* name, const ByteData& bytes) {
        std::ofstream(programs.native(name), std::ios::binary) << bytes;
    };
    // The literal is split after "\x7F" because a hex escape runs on through hex digits and "E" is
    // one; without the split it would not be the byte 0x7F. 1 + 11 + 1 + 1 makes the 14 bytes.
    const ByteData updater(
        "\x7F"
        "ELF updater\0\xFF",
        14);
    write("Lumora-更新", updater);
    // The set bytes stay unserved while the directory is in use.
    site_.setBatchExecutable("set bytes, not served while the directory is");
    site_.setProgramDirectory(programs.path());

    const std::string base = "http://" + site_.address();
    EXPECT_EQ(get(kUpdaterUrlPath), base + kUpdaterFilePath);
    EXPECT_EQ(httpGet(ByteText(base + kUpdaterFilePath)), updater);
    // A missing program still answers its URL document with 200, but with an empty body, and its
    // file path with 404.
    const RawResponse noUrl = rawGet(site_.port(), kBatchUrlPath);
    EXPECT_EQ(noUrl.status, 200);
    EXPECT_TRUE(noUrl.body.empty());
    EXPECT_EQ(rawGet(site_.port(), kBatchFilePath).status, 404);

    // A new build is served at once.
    const ByteData batch = "Lumora build 1191\r\n";
    // Both files are rewritten; the next requests must serve the new bytes with no restart.
    write("Lumora", batch);
    write("Lumora-更新", "updater build 1191");
    EXPECT_EQ(get(kBatchUrlPath), base + kBatchFilePath);
    EXPECT_EQ(httpGet(ByteText(base + kBatchFilePath)), batch);
    EXPECT_EQ(get(kUpdaterFilePath), "updater build 1191");

    // A directory the files do not name is no program.
    std::filesystem::remove(programs.native("Lumora"));
    std::filesystem::create_directory(programs.native("Lumora"));
    EXPECT_TRUE(get(kBatchUrlPath).empty());
    EXPECT_EQ(rawGet(site_.port(), kBatchFilePath).status, 404);

    // An empty path drops the directory, and the set batch bytes are served once more.
    site_.setProgramDirectory("");
    EXPECT_EQ(get(kBatchUrlPath), base + kBatchFilePath);
    EXPECT_EQ(get(kBatchFilePath), "set bytes, not served while the directory is");
}

TEST_F(DemoSiteTest, EveryAnswerWaitsTheLatency) {
    // Times one request; the body must not be empty, so even the not-found answer has to send a
    // page.
    const auto timed = [&](const std::string& path) {
        const auto started = Clock::now();
        EXPECT_FALSE(get(path).empty()) << path;
        return Clock::now() - started;
    };
    site_.setLatency(200);
    EXPECT_GE(timed(kVersionPath), std::chrono::milliseconds(200));
    // An unknown path waits the latency as well.
    EXPECT_GE(timed("/no/such/page.html"), std::chrono::milliseconds(200));
    site_.setLatency(0);
    EXPECT_LT(timed(kVersionPath), std::chrono::milliseconds(200));
}

// 32 requests at once, each waiting 100 ms, wait side by side: a pool of the default 8 workers
// would queue them into 4 rounds (400 ms), and a listen backlog of the default 5 makes clients
// retry their connection a second later. The site records every one of them.
TEST_F(DemoSiteTest, ConcurrentRequestsWaitTheLatencySideBySide) {
    // The paths cycle through three kinds: i = 0, 3, …, 30 give 11 version requests, i = 1, 4, …,
    // 31 give 11 probes, and i = 2, 5, …, 29 give 10 listings. For those i % 3 is 2, so every
    // listing is page 3, of ongoing categories 0 to 7.
    constexpr int kRequests = 32;
    constexpr auto kLatency = std::chrono::milliseconds(100);
    site_.setLatency(static_cast<int>(kLatency.count()));
    std::vector<std::string> paths;
    for (int i = 0; i < kRequests; ++i) {
        if (i % 3 == 0) {
            paths.push_back(kVersionPath);
        } else if (i % 3 == 1) {
            paths.push_back("/probe/" + std::to_string(i) + ".html");
        } else {
            paths.push_back(listingPath(CategoryKind::ongoing, i % 8, 1 + i % 3));
        }
    }
    // Cleared after the paths are built, which fetches nothing, so only the 32 requests below are
    // recorded.
    site_.clearServedPaths();

    std::vector<Clock::duration> took(kRequests);
    std::vector<ByteData> bodies(kRequests);
    // Every thread blocks on the latch until count_down, so the 32 requests start together.
    std::latch go(1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
        threads.emplace_back([&, i] {
            go.wait();
            const auto started = Clock::now();
            bodies[size_t(i)] = get(paths[size_t(i)]);
            took[size_t(i)] = Clock::now() - started;
        });
    }
    const auto started = Clock::now();
    go.count_down();
    for (std::thread& thread : threads)
        thread.join();
    // Four rounds of 100 ms would take 400 ms; under 300 ms means the requests waited side by
    // side.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(300));
    for (size_t i = 0; i < size_t(kRequests); ++i) {
        EXPECT_GE(took[i], kLatency) << paths[i];
        EXPECT_FALSE(bodies[i].empty()) << paths[i];
    }

    std::vector<std::string> served = site_.servedPaths();
    // Requests arrive in any order, so both lists are sorted before comparing; duplicates, such as
    // the 11 version paths, must still match one for one.
    std::sort(served.begin(), served.end());
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(served, paths);
}

// The program as run.sh and a developer start it: its first line names the address.
class SiteProgram {
public:
    explicit SiteProgram(std::vector<std::string> arguments) {
        // The program path goes in front as argv[0]; argv points into arguments, which outlive the
        // spawn call.
        arguments.insert(arguments.begin(), LUMORA_DEMO_SITE);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int out[2];
        // If the pipe cannot be made, pid_ stays -1 and output_ null, so servingPort gives 0 and
        // exitCode -1.
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child gets the pipe's write end as its standard output and does not keep the read
        // end.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, LUMORA_DEMO_SITE, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    // Reaping through exitCode keeps an ended child from staying a zombie; exitCode clears pid_,
    // so a test that already waited is not signalled again.
    ~SiteProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            exitCode();
        }
        if (output_)
            std::fclose(output_);
    }
    // Copies are deleted because two objects would both signal, wait for and close the same child
    // and stream.
    SiteProgram(const SiteProgram&) = delete;
    SiteProgram& operator=(const SiteProgram&) = delete;

    // The port of the "serving http://127.0.0.1:PORT/" line; 0 when the program printed none.
    int servingPort() {
        char line[512];
        if (!output_ || !std::fgets(line, sizeof line, output_))
            return 0;
        const std::string text = line;
        const std::string key = "http://127.0.0.1:";
        const size_t at = text.find(key);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size());
    }
    // Waits for the program to end.
    int exitCode() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

// Only the batch file is in the directory, so the updater's URL document must be empty; the
// version and the 100 ms latency come from the command line.
TEST(DemoSiteProgramTest, OffersANewerBuildFromAProgramDirectorySlowly) {
    fixture::TemporaryDirectory programs;
    ASSERT_FALSE(programs.path().empty());
    std::ofstream(programs.native("Lumora"), std::ios::binary) << "Lumora build 1191";
    SiteProgram program(
        {"--port", "0", "--version", "1191", "--programs", programs.path(), "--latency", "100"});
    const int port = program.servingPort();
    ASSERT_GT(port, 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(httpGet(ByteText(base + kVersionPath)), "1191");
    const auto started = Clock::now();
    const ByteData batchUrl = httpGet(ByteText(base + kBatchUrlPath));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(100));
    EXPECT_EQ(batchUrl, base + kBatchFilePath);
    EXPECT_EQ(httpGet(ByteText(batchUrl)), "Lumora build 1191");
    EXPECT_TRUE(httpGet(ByteText(base + kUpdaterUrlPath)).empty());
}

// Five argument lists, each bad in latency or in the programs directory: each must make the
// program print no serving line and exit with 2.
TEST(DemoSiteProgramTest, RefusesBadLatencyAndProgramArguments) {
    const std::vector<std::string> cases[] = {
        {"--latency", "-5"}, {"--latency", "soon"},
        {"--latency"},       {"--programs", "/nonexistent/lumora-programs"},
        {"--programs"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front() + " " + (arguments.size() > 1 ? arguments[1] : ""));
        SiteProgram program(arguments);
        EXPECT_EQ(program.servingPort(), 0);
        EXPECT_EQ(program.exitCode(), 2);
    }
}

// The path of a request a rule hits and of one it spares, both of the rule's resource.
std::pair<std::string, std::string> hitAndSpared(const DemoSite& site, const FaultRule& rule) {
    const SiteProfile profile = site.profile();
    if (rule.resource == Resource::listing) {
        const ByteText prefix = profile.category(CategoryKind::finished, 0).listingPrefix;
        return {pathOf(SiteProfile::listingUrl(prefix, rule.page)),
                pathOf(SiteProfile::listingUrl(prefix, rule.page + 1))};
    }
    const auto novels = site.catalogue().page(CategoryKind::finished, 0, 1);
    const auto url = [&](const NovelEntry& novel) {
        switch (rule.resource) {
            case Resource::cover:
                return profile.coverUrl(novel.coverPath);
            case Resource::archive:
                return profile.archiveUrl(novel.stem);
            default:
                return profile.textPageUrl(novel.stem);
        }
    };
    std::string hit, spared;
    for (const NovelEntry& novel : novels) {
        // Only the first novel found for each slot is kept.
        std::string& slot = faultApplies(rule, rule.resource, novel.ordinal) ? hit : spared;
        if (slot.empty())
            slot = pathOf(url(novel));
    }
    // Anything from '#' on is cut off, since a fragment is never part of the request path; with no
    // '#' the whole path is kept.
    return {hit.substr(0, hit.find('#')), spared.substr(0, spared.find('#'))};
}

// Fields not set here keep FaultRule's defaults; page only matters for listing rules.
FaultRule makeRule(Resource resource, FaultKind kind, int every, int page = 0) {
    FaultRule rule;
    rule.resource = resource;
    rule.kind = kind;
    rule.every = every;
    rule.page = page;
    return rule;
}

// Each case clears the faults to fetch the whole answers, then sets its one rule and compares the
// hit path with the spared one.
TEST_F(DemoSiteTest, DeliveryFaultsHitOnlyTheSelectedRequests) {
    FaultRule truncatedArchive = makeRule(Resource::archive, FaultKind::truncate, 2);
    // Keeps a quarter of each selected archive.
    truncatedArchive.keepFraction = 0.25;
    FaultRule serverErrorCover = makeRule(Resource::cover, FaultKind::errorStatus, 3);
    serverErrorCover.status = 500;
    // Sends the archive 16384 bytes at a time with 5 ms between pieces.
    FaultRule slowArchive = makeRule(Resource::archive, FaultKind::slow, 2);
    slowArchive.chunkBytes = 16384;
    slowArchive.delayMs = 5;
    // Only listing page 2 is selected, sent 8192 bytes at a time with the default delay.
    FaultRule slowListing = makeRule(Resource::listing, FaultKind::slow, 1, 2);
    slowListing.chunkBytes = 8192;
    const FaultRule cases[] = {
        truncatedArchive,
        makeRule(Resource::cover, FaultKind::truncate, 3),
        makeRule(Resource::listing, FaultKind::truncate, 1, 2),
        makeRule(Resource::archive, FaultKind::errorStatus, 2),
        serverErrorCover,
        makeRule(Resource::textPage, FaultKind::errorStatus, 4),
        slowArchive,
        slowListing,
    };
    for (const FaultRule& fault : cases) {
        const auto [hit, spared] = hitAndSpared(site_, fault);
        SCOPED_TRACE(hit);
        ASSERT_FALSE(hit.empty());
        ASSERT_FALSE(spared.empty());
        site_.setFaults({});
        const ByteData whole = rawGet(site_.port(), hit).body;
        const ByteData sparedWhole = rawGet(site_.port(), spared).body;
        site_.setFaults({fault});

        const auto started = Clock::now();
        const RawResponse answer = rawGet(site_.port(), hit);
        const auto took = Clock::now() - started;
        // The spared path must come whole while the rule is set.
        EXPECT_EQ(rawGet(site_.port(), spared).body, sparedWhole);
        switch (fault.kind) {
            case FaultKind::truncate:
                EXPECT_EQ(answer.status, 200);
                // A cut answer still announces the whole length; the body holds keepFraction of
                // it, rounded down by the conversion, so 0.25 of a 40001-byte archive is 10000
                // bytes, and the connection is closed in an orderly way.
                EXPECT_EQ(answer.header("Content-Length"), std::to_string(whole.size()));
                EXPECT_EQ(answer.body.size(), size_t(double(whole.size()) * fault.keepFraction));
                EXPECT_EQ(answer.body, whole.substr(0, answer.body.size()));
                EXPECT_TRUE(answer.closedByServer);
                break;
            case FaultKind::errorStatus:
                EXPECT_EQ(answer.status, fault.status);
                // The error body is a small HTML page starting with "<html>".
                EXPECT_EQ(answer.body.rfind("<html>", 0), 0u);
                // Too small for a cover (2000) or an archive (30000) that the harvest keeps.
                EXPECT_LE(answer.body.size(), 2000u);
                break;
            default: {
                EXPECT_EQ(answer.body, whole);
                // Pieces are rounded up: a 40000-byte archive in 16384-byte chunks makes 3 pieces,
                // so with 5 ms each it must take at least 15 ms, while the body still arrives
                // whole.
                const auto pieces =
                    (whole.size() + size_t(fault.chunkBytes) - 1) / size_t(fault.chunkBytes);
                EXPECT_GE(took, std::chrono::milliseconds(fault.delayMs) * pieces);
            }
        }
    }
}

// Both arrive whole over HTTP at the archive's size, so only reading the archive tells.
TEST_F(DemoSiteTest, BrokenArchiveFaultsPassTheSizeTestButAreNotWhole) {
    const SiteProfile profile = site_.profile();
    const struct {
        FaultKind kind;
        ArchiveState state;
    } cases[] = {{FaultKind::cutArchive, ArchiveState::truncated},
                 {FaultKind::htmlArchive, ArchiveState::notAnArchive}};
    for (const auto& test : cases) {
        const FaultRule fault = makeRule(Resource::archive, test.kind, 3);
        site_.setFaults({fault});
        int hits = 0;
        for (const NovelEntry& novel : site_.catalogue().page(CategoryKind::finished, 0, 1)) {
            SCOPED_TRACE(novel.ordinal);
            const RawResponse answer = rawGet(site_.port(), pathOf(profile.archiveUrl(novel.stem)));
            EXPECT_EQ(answer.status, 200);
            // Size and Content-Length match the catalogue, so a check of size alone cannot tell a
            // broken archive from a whole one.
            EXPECT_EQ(answer.body.size(), size_t(novel.archiveSize));
            EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
            const ArchiveReading reading = readArchive(answer.body);
            if (faultApplies(fault, Resource::archive, novel.ordinal)) {
                ++hits;
                EXPECT_EQ(reading.state, test.state) << reading.detail;
            } else {
                EXPECT_TRUE(reading.whole()) << reading.detail;
            }
        }
        EXPECT_GT(hits, 0);
    }
}

// A busy server and a reset connection hit only the first request of each selected path; from
// then on the path is served whole, until the faults are set again.
TEST_F(DemoSiteTest, FirstRequestFaultsHitEachPathOnce) {
    // One fault of each first-request kind, spread over archives, covers, listing page 2 and text
    // pages.
    const FaultRule cases[] = {
        makeRule(Resource::archive, FaultKind::busy, 2),
        makeRule(Resource::cover, FaultKind::reset, 3),
        makeRule(Resource::listing, FaultKind::busy, 1, 2),
        makeRule(Resource::textPage, FaultKind::reset, 2),
    };
    for (const FaultRule& fault : cases) {
        const auto [hit, spared] = hitAndSpared(site_, fault);
        SCOPED_TRACE(hit);
        ASSERT_FALSE(hit.empty());
        site_.setFaults({});
        const ByteData whole = rawGet(site_.port(), hit).body;
        const ByteData sparedWhole = rawGet(site_.port(), spared).body;
        // Setting the faults again in the second round must arm the first-request fault anew.
        for (int round = 0; round < 2; ++round) {
            site_.setFaults({fault});
            const RawResponse first = rawGet(site_.port(), hit);
            if (fault.kind == FaultKind::busy) {
                EXPECT_EQ(first.status, 503);
                // The rule sets no after, so the header carries the default 1.
                EXPECT_EQ(first.header("Retry-After"), "1");
            } else {
                EXPECT_EQ(first.status, 0);  // nothing came: the connection was reset
                EXPECT_FALSE(first.closedByServer);
            }
            // Two requests after the first come whole, showing the fault is spent for this path.
            EXPECT_EQ(rawGet(site_.port(), hit).body, whole);
            EXPECT_EQ(rawGet(site_.port(), hit).body, whole);
            EXPECT_EQ(rawGet(site_.port(), spared).body, sparedWhole);
        }
    }
}

TEST_F(DemoSiteTest, ListingFaultsBreakOnlyTheSelectedPage) {
    // The first novels of page 2 are what the broken cuts are compared against.
    const SiteProfile profile = site_.profile();
    const auto page2 = site_.catalogue().page(CategoryKind::finished, 0, 2);
    struct Case {
        FaultKind kind;
        const char* marker;
        std::function<bool(const NovelRecord& first, const NovelEntry& expected)> broken;
    };
    // Each case names a marker to drop from page 2 and what then goes wrong in the first record
    // the walk reports; a short page is cut before its novels.
    const Case cases[] = {
        {FaultKind::shortPage, "", [](const NovelRecord& r, auto&) { return r.title.empty(); }},
        {FaultKind::missingMarker, "标题尾",
         [](const NovelRecord& r, auto&) { return r.title.empty(); }},
        {FaultKind::missingMarker, "小说尾",
         [](const NovelRecord& r, auto&) { return r.title.empty(); }},
        {FaultKind::missingMarker, "序号尾",
         [](const NovelRecord& r, auto&) { return r.stem.empty(); }},
        {FaultKind::missingMarker, "作者尾",
         [](const NovelRecord& r, const NovelEntry& e) { return r.author != e.author; }},
        {FaultKind::missingMarker, "简介头",
         [](const NovelRecord& r, const NovelEntry& e) { return r.synopsis != e.synopsis; }},
        {FaultKind::missingMarker, "图片尾",
         [&](const NovelRecord& r, const NovelEntry& e) {
             return r.coverUrl != profile.coverUrl(e.coverPath);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.marker);
        FaultRule fault = makeRule(Resource::listing, test.kind, 1, 2);
        fault.marker = test.marker;
        site_.setFaults({fault});

        // Page 2 is the only page the rule selects.
        const ByteText broken = listingPage(CategoryKind::finished, 0, 2);
        if (test.kind == FaultKind::shortPage) {
            EXPECT_LT(textLength(broken), 3000);
        }
        const std::vector<NovelRecord> records = walk(profile, broken, CategoryKind::finished);
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(test.broken(records.front(), page2.front()));

        // Pages 1 and 3 of the same category must still cut into their novels field by field.
        for (int page : {1, 3}) {
            const ByteText whole = listingPage(CategoryKind::finished, 0, page);
            const auto expected = site_.catalogue().page(CategoryKind::finished, 0, page);
            const std::vector<NovelRecord> spared = walk(profile, whole, CategoryKind::finished);
            ASSERT_GE(spared.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                expectRecordOf(spared[i], expected[i], profile);
            }
        }
    }
}

// Requests are made one after another, so the recorded paths must come in the same order, not
// found ones included.
TEST_F(DemoSiteTest, AnswersHttp10WithConnectionCloseAndRecordsEveryPath) {
    const std::vector<std::string> paths = {listingPath(CategoryKind::ongoing, 7, 1), kVersionPath,
                                            "/no/such/page.html"};
    site_.clearServedPaths();
    std::vector<RawResponse> answers;
    for (const std::string& path : paths)
        answers.push_back(rawGet(site_.port(), path));
    for (const RawResponse& answer : answers) {
        // Every answer, the 404 included, says Connection: close and is closed by the server.
        EXPECT_EQ(answer.header("Connection"), "close");
        EXPECT_TRUE(answer.closedByServer);
    }
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[2].status, 404);
    EXPECT_EQ(site_.servedPaths(), paths);
    site_.clearServedPaths();
    EXPECT_TRUE(site_.servedPaths().empty());
}

// After stop the site reports port 0 and no longer answers; starting again on the old port must
// bind to it and serve as before.
TEST_F(DemoSiteTest, StopsServingAndStartsAgainOnTheSamePort) {
    const int port = site_.port();
    EXPECT_EQ(get(kVersionPath), kDefaultUpdateVersion);
    const std::string address = site_.address();
    site_.stop();
    EXPECT_FALSE(site_.running());
    EXPECT_EQ(site_.port(), 0);
    EXPECT_TRUE(httpGet(ByteText("http://" + address + kVersionPath)).empty());
    ASSERT_EQ(site_.start(port), port);
    EXPECT_EQ(get(kVersionPath), kDefaultUpdateVersion);
}

// An endless body announces no length and goes on past the whole body, fast or at about
// 1.5 kB/s; only the client's bounds end it.
TEST_F(DemoSiteTest, EndlessFaultsNeverEndTheirBody) {
    // The fourth novel of the catalogue; its archive URL is requested with each endless rule.
    const NovelEntry& novel = site_.catalogue().novels()[3];
    const ByteText url = site_.profile().archiveUrl(novel.stem);
    HttpLimits limits;
    limits.lowSpeedSeconds = 2;
    // 4 << 20 is 4194304 bytes.
    limits.archive = {std::int64_t{4} << 20, 1024};  // three seconds without a length
    site_.setFaults({*parseFaultRule("archive:endless")});
    // Without a slow rate the body outgrows the size bound before any time bound, so the fetch
    // ends as too large.
    const HttpResponse fast = httpFetch(url, limits, BodyKind::archive);
    EXPECT_TRUE(fast.tooLarge);
    EXPECT_FALSE(fast.complete);
    site_.setFaults({*parseFaultRule("archive:endless-slow")});
    const auto started = Clock::now();
    // At about 1.5 kB/s the size bound is far off, so the time bounds end the fetch: at least 2.9
    // s and under 6 s.
    const HttpResponse slow = httpFetch(url, limits, BodyKind::archive);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.complete);
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 6.0);
    // Bytes received over the whole time must lie between 1100 and 1700 a second.
    const double rate = static_cast<double>(slow.body.size()) / seconds;
    EXPECT_GT(rate, 1100.0);
    EXPECT_LT(rate, 1700.0);
    // It begins with the archive itself.
    EXPECT_EQ(slow.body.substr(0, 1000),
              archiveBytes(novel, site_.catalogue().seed()).substr(0, 1000));
}

// Rules read as "resource:kind" followed by comma-separated key=value pairs; "cover:error" maps to
// errorStatus, "text" to textPage, "after" to retryAfterSeconds, "delay" and "chunk" to delayMs
// and chunkBytes.
TEST(DemoFaultRuleTest, ReadsTheCommandLineForms) {
    const auto archive = parseFaultRule("archive:truncate,every=3,keep=0.4");
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->resource, Resource::archive);
    EXPECT_EQ(archive->kind, FaultKind::truncate);
    EXPECT_EQ(archive->every, 3);
    EXPECT_DOUBLE_EQ(archive->keepFraction, 0.4);

    const auto cover = parseFaultRule("cover:error,status=500");
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->kind, FaultKind::errorStatus);
    EXPECT_EQ(cover->status, 500);

    const auto listing = parseFaultRule("listing:missing-marker,page=2,marker=序号尾");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->kind, FaultKind::missingMarker);
    EXPECT_EQ(listing->page, 2);
    EXPECT_EQ(listing->marker, "序号尾");

    const auto busy = parseFaultRule("archive:busy,every=3,after=2");
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->kind, FaultKind::busy);
    EXPECT_EQ(busy->every, 3);
    EXPECT_EQ(busy->retryAfterSeconds, 2);
    const auto reset = parseFaultRule("cover:reset,every=3");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->kind, FaultKind::reset);
    EXPECT_EQ(reset->resource, Resource::cover);

    const auto slow = parseFaultRule("text:slow,delay=50,chunk=1024");
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->resource, Resource::textPage);
    EXPECT_EQ(slow->delayMs, 50);
    EXPECT_EQ(slow->chunkBytes, 1024);

    const auto endless = parseFaultRule("archive:endless,every=7");
    ASSERT_TRUE(endless);
    EXPECT_EQ(endless->kind, FaultKind::endless);
    EXPECT_EQ(endless->every, 7);
    // About 1.5 kB/s unless the rule says otherwise.
    const auto endlessSlow = parseFaultRule("listing:endless-slow,page=1");
    ASSERT_TRUE(endlessSlow);
    EXPECT_EQ(endlessSlow->kind, FaultKind::endlessSlow);
    // Bytes per chunk times 1000 over milliseconds per chunk gives bytes per second, 1500 by
    // default.
    EXPECT_EQ(endlessSlow->chunkBytes * 1000 / endlessSlow->delayMs, 1500);
    // Setting only the chunk keeps the 100 ms delay, so 300 bytes each 100 ms make 3000 bytes a
    // second.
    const auto faster = parseFaultRule("cover:endless-slow,chunk=300");
    ASSERT_TRUE(faster);
    EXPECT_EQ(faster->chunkBytes, 300);
    EXPECT_EQ(faster->delayMs, 100);

    const auto cut = parseFaultRule("archive:cut,every=5");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->kind, FaultKind::cutArchive);
    EXPECT_EQ(cut->every, 5);
    ASSERT_TRUE(parseFaultRule("archive:html"));
    EXPECT_EQ(parseFaultRule("archive:html")->kind, FaultKind::htmlArchive);

    // Twelve rejected forms: no kind, an unknown resource or kind, a kind on a resource that does
    // not take it (cut and html on archives only, short on listings only), every of 0, keep of 1,
    // a key without value, an unknown key and a negative after.
    for (const char* bad :
         {"archive", "archive:", "page:truncate", "archive:explode", "cover:cut", "listing:html",
          "cover:short", "archive:truncate,every=0", "archive:truncate,keep=1",
          "archive:truncate,every", "archive:truncate,colour=red", "archive:busy,after=-1"}) {
        EXPECT_FALSE(parseFaultRule(bad)) << bad;
    }
}

}  // namespace
}  // namespace lumora::demo
