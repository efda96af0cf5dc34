#pragma once

// What the demo site publishes: for every category of both kinds a number of listing pages and
// the novels on them, all made deterministically from one seed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/byte_text.h"
#include "core/site_profile.h"

namespace lumora::demo {

class SeededRandom;

inline constexpr std::uint64_t kDefaultSeed = 1190;

// Novels on a full listing page: 20 for the finished kind, 12 for the ongoing kind.
int novelsPerPage(CategoryKind kind);

struct NovelEntry {
    int ordinal = 0;  // place in the whole catalogue from 0; faults select novels by it
    CategoryKind kind = CategoryKind::finished;
    int categoryIndex = 0;
    int page = 1;    // listing page that holds the novel, from 1
    ByteText stem;   // digits; names the archive and the text page
    ByteText title;  // GBK, as all texts below
    // The title as the pages write it, for the one hard case whose title holds a zero byte:
    // `title` then keeps only the bytes before the zero, as much as a program can read. Empty
    // for every other novel.
    ByteData titleWithZero;
    ByteText author;
    ByteText synopsis;   // empty for one novel on purpose
    ByteText coverPath;  // after the cover base URL, e.g. 2011-3/104233.jpg
    int archiveSize = 0;
};

struct CategoryListing {
    CategoryKind kind = CategoryKind::finished;
    int index = 0;
    int firstOrdinal = 0;  // ordinal of the category's first novel
    int total = 0;         // novels in the category
    int perPage = 20;
    // Pages of hard cases that follow the pages of the category's own novels; neither the total
    // nor the page links count them.
    int extraPages = 0;
    int pageCount() const { return (total + perPage - 1) / perPage; }
    int lastPage() const { return pageCount() + extraPages; }  // the last page with novels
};

// The title's bytes as the listing and text pages write them.
ByteData titleOnPages(const NovelEntry& novel);

// Novels that exercise the edges of the harvest (ordinals into the catalogue).
struct HardCases {
    int trailByte5cTitle = -1;     // a title holding 乗, whose GBK trail byte is 0x5C ("\")
    int emptySynopsis = -1;        // a novel without synopsis
    int sharedTitleFinished = -1;  // a finished and an ongoing novel with the same title
    int sharedTitleOngoing = -1;
    std::vector<int> thresholdArchives;  // archives of exactly 30000, 30001, 300000, 300001 bytes

    // Titles that a careless writer of file names, INI entries or window texts mishandles. They
    // fill three extra pages of one category (同人小说 of the ongoing kind), served right after
    // the pages of its own novels: nothing that counts the category's novels (its total, its
    // page count) meets them, and a harvest whose page box reaches zeroBytePage walks them all.
    CategoryKind hostileKind = CategoryKind::ongoing;
    int hostileCategory = 7;
    int controlCharacterPage = 0;  // the category's page count + 1
    int codePagePage = 0;          // + 2
    int zeroBytePage = 0;          // + 3, the last page with novels; the next one is short
    // On controlCharacterPage.
    int crTitle = -1;
    int lfTitle = -1;
    int crLfTitle = -1;
    // "<Chinese>\r\n" plantedKey "=" plantedValue "\r\n<Chinese>": written raw into an INI file,
    // the title adds the line plantedKey=plantedValue.
    int iniPlantingTitle = -1;
    ByteText plantedKey;
    ByteText plantedValue;
    // On codePagePage: GBK bytes that code page 936 reserves for user-defined characters (private
    // use in Unicode, without glyphs, unknown to many converters): a title with AAA1 and AFFE, one
    // with F8A1 and FEFE, one with A140 and A7A0 (in this order); and a title holding the single
    // byte 0x80, the euro sign of code page 936, which byte searches take for the lead byte of a
    // pair.
    std::vector<int> userDefinedAreaTitles;
    int euroByteTitle = -1;
    // Alone on zeroBytePage: a title with a zero byte inside. The programs read a page as text
    // up to its first zero byte, so the page text ends inside this title, before the list tail:
    // neither edition's cut finds any novel on the page.
    int zeroByteTitle = -1;
};

class Catalogue {
public:
    explicit Catalogue(std::uint64_t seed = kDefaultSeed);

    std::uint64_t seed() const { return seed_; }
    const std::vector<CategoryListing>& categories(CategoryKind kind) const;
    // The kind's category at index; index must lie inside the kind's table.
    const CategoryListing& category(CategoryKind kind, int index) const;
    // The novels of listing page `page` (from 1), the extra pages included; empty past the last.
    std::span<const NovelEntry> page(const CategoryListing& category, int page) const;
    std::span<const NovelEntry> page(CategoryKind kind, int index, int page) const;

    const std::vector<NovelEntry>& novels() const { return novels_; }
    const HardCases& hardCases() const { return hardCases_; }
    const NovelEntry* findByStem(std::string_view stem) const;
    const NovelEntry* findByCoverPath(std::string_view coverPath) const;

private:
    void addHardCases();
    // Appends the hostile titles' novels after all others, so that every novel before them
    // keeps its ordinal; stem is the last stem handed out.
    void addHostileTitles(int stem);
    // Appends a page of novels with these titles after the category's last page.
    void addExtraPage(CategoryListing& category, std::vector<ByteData> titles, SeededRandom& random,
                      int& stem);

    std::uint64_t seed_;
    std::vector<CategoryListing> finished_, ongoing_;
    std::vector<NovelEntry> novels_;
    struct ExtraPage {
        CategoryKind kind;
        int index;
        int page;
        int firstOrdinal;
        int count;
    };
    std::vector<ExtraPage> extraPages_;
    HardCases hardCases_;
    std::unordered_map<std::string, int> byStem_, byCoverPath_;
};

}  // namespace lumora::demo
