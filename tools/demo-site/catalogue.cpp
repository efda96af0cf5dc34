/*
 * Builds the demo site's catalogue from one seed. The constructor draws every category's novels in
 * turn from a single SeededRandom and appends them to novels_, so an ordinal is a position in
 * novels_ and each listing holds a contiguous run from firstOrdinal. It then overwrites chosen
 * novels as hard cases, appends the hostile-title pages using a random sequence of their own, and
 * only after that indexes every novel by stem and cover path. page() slices novels_ for regular
 * pages and looks up extraPages_ for the pages after them. Adding or removing any draw shifts
 * every value drawn after it.
 */
#include "tools/demo-site/catalogue.h"

#include <algorithm>
#include <unordered_set>

#include "core/gbk.h"
#include "tools/demo-site/chinese_text.h"
#include "tools/demo-site/seeded_random.h"

namespace lumora::demo {

namespace {

// 乗 is GBK 81 5C: its trail byte is the Windows path separator.
constexpr const char* kTrailByte5cTitle = "乗风破浪";
// Each size goes, in this order, to four consecutive novels of each kind in addHardCases.
constexpr int kThresholdSizes[] = {30000, 30001, 300000, 300001};

// Spread around the harvest's size tests: a fifth stay at or below 30000 bytes, half lie
// between, the rest above 300000 (present for both kinds; below it an ongoing novel is fetched
// again).
int archiveSize(SeededRandom& random) {
    const int band = random.below(100);
    if (band < 20)
        return random.between(6000, 29999);
    if (band < 70)
        return random.between(30001, 300000);
    return random.between(300001, 900000);
}

std::string coverPath(SeededRandom& random, CategoryKind kind, int stem) {
    // A finished novel draws one value more here than an ongoing one. The month is not
    // zero-padded: year 2011, month 3 and stem 104233 give "2011-3/104233.jpg".
    const int year = kind == CategoryKind::finished ? random.between(2008, 2011) : 2011;
    return std::to_string(year) + "-" + std::to_string(random.between(1, 12)) + "/" +
           std::to_string(stem) + ".jpg";
}

// The GBK bytes of a UTF-8 literal.
ByteData g(std::string_view utf8) {
    return gbk(utf8).str();
}

// Redraws until the title is new to usedTitles, so each retry uses up more draws. The set is
// seeded with kTrailByte5cTitle, so no drawn title equals that hard case's title.
std::string uniqueTitle(SeededRandom& random, std::unordered_set<std::string>& usedTitles) {
    for (;;) {
        std::string title = composeTitle(random);
        if (usedTitles.insert(title).second)
            return title;
    }
}

}  // namespace

ByteData titleOnPages(const NovelEntry& novel) {
    // Only the zero-byte hard case has titleWithZero set; every other novel gets its title bytes.
    return novel.titleWithZero.empty() ? novel.title.str() : novel.titleWithZero;
}

int novelsPerPage(CategoryKind kind) {
    return kind == CategoryKind::finished ? 20 : 12;
}

Catalogue::Catalogue(std::uint64_t seed) : seed_(seed) {
    SeededRandom random(seed);
    const SiteProfile profile;
    std::unordered_set<std::string> usedTitles{kTrailByte5cTitle};
    // Stems start from this draw and rise by between(1, 37) per novel, so they keep increasing and
    // stay distinct, which byStem_ needs.
    int stem = 10000 + random.below(5000);
    for (CategoryKind kind : {CategoryKind::finished, CategoryKind::ongoing}) {
        auto& listings = kind == CategoryKind::finished ? finished_ : ongoing_;
        const int perPage = novelsPerPage(kind);
        const int categoryCount = static_cast<int>(profile.categories(kind).size());
        for (int index = 0; index < categoryCount; ++index) {
            // firstOrdinal is taken before this category's novels are pushed, so it is the ordinal
            // of the category's first novel.
            CategoryListing listing{kind, index, static_cast<int>(novels_.size()), 0, perPage};
            // The last page is at least half full: rounding total / perPage, as the single-book
            // edition counts pages, then gives the real page count.
            const int pages = random.between(3, 12);
            // With perPage 20 and pages 5, total is 80 plus between(10, 19), so 90 to 99 novels,
            // and pageCount() gives 5 either way.
            listing.total = (pages - 1) * perPage + random.between(perPage / 2, perPage - 1);
            for (int i = 0; i < listing.total; ++i) {
                stem += random.between(1, 37);
                NovelEntry novel;
                novel.ordinal = static_cast<int>(novels_.size());
                novel.kind = kind;
                novel.categoryIndex = index;
                // With perPage 12, the novel at i = 12 is the first on page 2.
                novel.page = i / perPage + 1;
                novel.stem = ByteText(std::to_string(stem));
                novel.title = gbk(uniqueTitle(random, usedTitles));
                novel.author = gbk(composePenName(random));
                novel.synopsis = gbk(composeSynopsis(random));
                novel.coverPath = ByteText(coverPath(random, kind, stem));
                novel.archiveSize = archiveSize(random);
                novels_.push_back(std::move(novel));
            }
            listings.push_back(listing);
        }
    }
    // Both calls must come after the loop: addHardCases indexes novels that already exist, and
    // addHostileTitles appends after them.
    addHardCases();
    addHostileTitles(stem);
    // emplace keeps the first entry when a key repeats.
    for (const NovelEntry& novel : novels_) {
        byStem_.emplace(novel.stem.str(), novel.ordinal);
        byCoverPath_.emplace(novel.coverPath.str(), novel.ordinal);
    }
}

// The hard cases sit on page 1 of the first category of each kind, where a short harvest meets
// them.
void Catalogue::addHardCases() {
    // front() needs at least one category of each kind. The smallest category holds 2 * perPage +
    // perPage / 2 novels (50 finished, 30 ongoing), which covers the highest offsets used below,
    // finishedFirst + 10 and ongoingFirst + 7.
    const int finishedFirst = finished_.front().firstOrdinal;
    const int ongoingFirst = ongoing_.front().firstOrdinal;

    hardCases_.trailByte5cTitle = finishedFirst + 1;
    novels_[static_cast<size_t>(hardCases_.trailByte5cTitle)].title = gbk(kTrailByte5cTitle);

    hardCases_.emptySynopsis = finishedFirst + 3;
    novels_[static_cast<size_t>(hardCases_.emptySynopsis)].synopsis = ByteText();

    hardCases_.sharedTitleFinished = finishedFirst + 5;
    hardCases_.sharedTitleOngoing = ongoingFirst + 2;
    novels_[static_cast<size_t>(hardCases_.sharedTitleOngoing)].title =
        novels_[static_cast<size_t>(hardCases_.sharedTitleFinished)].title;

    // first++ walks four consecutive ordinals per kind: finished +7 to +10, then ongoing +4 to +7.
    // thresholdArchives ends up with these eight ordinals in that order.
    for (int first : {finishedFirst + 7, ongoingFirst + 4}) {
        for (int size : kThresholdSizes) {
            const int ordinal = first++;
            novels_[static_cast<size_t>(ordinal)].archiveSize = size;
            hardCases_.thresholdArchives.push_back(ordinal);
        }
    }
}

void Catalogue::addHostileTitles(int stem) {
    HardCases& hard = hardCases_;
    auto& listings = hard.hostileKind == CategoryKind::finished ? finished_ : ongoing_;
    // at() throws if the kind has no category at hostileCategory.
    CategoryListing& category = listings.at(static_cast<size_t>(hard.hostileCategory));
    // A random sequence of their own leaves everything made before untouched.
    SeededRandom random(seed_ * 43 + 17);

    hard.plantedKey = gbk("植入的书名");
    hard.plantedValue = ByteText("../../planted.exe");
    // This is the ordinal of the first novel addExtraPage appends. The increments below must match
    // the title counts of the three pages, which are 4, 4 and 1.
    int ordinal = static_cast<int>(novels_.size());
    // addExtraPage uses this same lastPage() + 1 and then raises extraPages, so the three pages
    // become pageCount() + 1, + 2 and + 3.
    hard.controlCharacterPage = category.lastPage() + 1;
    addExtraPage(
        category,
        {g("夜雨") + "\r" + g("秋灯"), g("春风") + "\n" + g("十里"), g("长河") + "\r\n" + g("落日"),
         g("江湖") + "\r\n" + hard.plantedKey.str() + "=" + hard.plantedValue.str() + "\r\n" +
             g("夜话")},
        random, stem);
    hard.crTitle = ordinal++;
    hard.lfTitle = ordinal++;
    hard.crLfTitle = ordinal++;
    hard.iniPlantingTitle = ordinal++;

    // Written as bytes, since these are the very codes a codec may get wrong. Each user-defined
    // area by its first and last character, between ordinary ones; the euro byte between two
    // double-byte characters shifts a byte search's pairing after it.
    hard.codePagePage = category.lastPage() + 1;
    addExtraPage(
        category,
        {g("造字") + "\xAA\xA1\xAF\xFE" + g("甲"), g("造字") + "\xF8\xA1\xFE\xFE" + g("乙"),
         g("造字") + "\xA1\x40\xA7\xA0" + g("丙"), g("欧元") + "\x80" + g("之书")},
        random, stem);
    for (int i = 0; i < 3; ++i)
        hard.userDefinedAreaTitles.push_back(ordinal++);
    hard.euroByteTitle = ordinal++;

    hard.zeroBytePage = category.lastPage() + 1;
    addExtraPage(category, {g("零点") + std::string(1, '\0') + g("之后")}, random, stem);
    hard.zeroByteTitle = ordinal;
}

void Catalogue::addExtraPage(CategoryListing& category, std::vector<ByteData> titles,
                             SeededRandom& random, int& stem) {
    // Counting from lastPage() puts this page after the category's regular pages and any extra
    // pages already added.
    const int page = category.lastPage() + 1;
    extraPages_.push_back({category.kind, category.index, page, static_cast<int>(novels_.size()),
                           static_cast<int>(titles.size())});
    ++category.extraPages;
    for (ByteData& title : titles) {
        stem += random.between(1, 37);
        NovelEntry novel;
        novel.ordinal = static_cast<int>(novels_.size());
        novel.kind = category.kind;
        novel.categoryIndex = category.index;
        novel.page = page;
        novel.stem = ByteText(std::to_string(stem));
        novel.title = ByteText(title);  // up to a zero byte
        // Only a title holding a zero byte keeps its full bytes. It is moved only after `title`
        // has been copied into novel.title.
        if (title.find('\0') != std::string::npos)
            novel.titleWithZero = std::move(title);
        novel.author = gbk(composePenName(random));
        novel.synopsis = gbk(composeSynopsis(random));
        novel.coverPath = ByteText(coverPath(random, category.kind, stem));
        // Uses the same draw order as the constructor, but from the caller's random sequence.
        novel.archiveSize = archiveSize(random);
        novels_.push_back(std::move(novel));
    }
}

const std::vector<CategoryListing>& Catalogue::categories(CategoryKind kind) const {
    return kind == CategoryKind::finished ? finished_ : ongoing_;
}

const CategoryListing& Catalogue::category(CategoryKind kind, int index) const {
    return categories(kind).at(static_cast<size_t>(index));
}

std::span<const NovelEntry> Catalogue::page(const CategoryListing& category, int page) const {
    // Pages beyond the regular ones are found by a linear search of extraPages_. A page with no
    // entry there gives an empty span.
    if (page > category.pageCount()) {
        for (const ExtraPage& extra : extraPages_) {
            if (extra.kind == category.kind && extra.index == category.index &&
                extra.page == page) {
                return std::span<const NovelEntry>(novels_).subspan(
                    static_cast<size_t>(extra.firstOrdinal), static_cast<size_t>(extra.count));
            }
        }
        return {};
    }
    if (page < 1)
        return {};
    const int first = (page - 1) * category.perPage;
    // On the last regular page only the remainder is left: with total 95 and perPage 20, page 5
    // starts at 80 and holds 15.
    const int count = std::min(category.perPage, category.total - first);
    return std::span<const NovelEntry>(novels_).subspan(
        static_cast<size_t>(category.firstOrdinal + first), static_cast<size_t>(count));
}

std::span<const NovelEntry> Catalogue::page(CategoryKind kind, int index, int page) const {
    return this->page(category(kind, index), page);
}

const NovelEntry* Catalogue::findByStem(std::string_view stem) const {
    const auto found = byStem_.find(std::string(stem));
    // Returns a pointer into novels_, or nullptr when the stem is unknown.
    return found == byStem_.end() ? nullptr : &novels_[static_cast<size_t>(found->second)];
}

const NovelEntry* Catalogue::findByCoverPath(std::string_view coverPath) const {
    const auto found = byCoverPath_.find(std::string(coverPath));
    return found == byCoverPath_.end() ? nullptr : &novels_[static_cast<size_t>(found->second)];
}

}  // namespace lumora::demo
