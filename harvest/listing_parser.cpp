/*
 * Cuts a listing page into novel records. cutList narrows the page to its novel list. walkBlocks
 * then splits that text into a block and a rest, over and over, while extractNovel cuts each block
 * into fields and saves its title as the current title. A walk ends when a block gives an empty
 * title or the block limit is reached. cutList must therefore run on the same parser before
 * walkBlocks. pageRecords runs this walk with a fresh parser and gathers the records.
 */
#include "harvest/listing_parser.h"

#include "harvest/cut_steps.h"

namespace lumora {

NovelRecord ListingParser::extractNovel(const ByteText& block) {
    const Markers& m = profile_.markers();
    NovelRecord record;
    // The stem is whatever follows the last "/" in the text before the serial tail.
    record.stem = textAfterLast(textBefore(block, m.serialTail), ByteText("/"));
    // The title ends one byte before the title tail: the count is the position minus 2.
    const ByteText titleCandidate = textLeft(block, toInt(textFind(block, m.titleTail) - 2.0));
    record.title = textAfter(titleCandidate, m.titleHead);
    // walkBlocks reads this title right after the handler returns, so a block with no title ends
    // the walk once its record is consumed.
    currentTitle_ = record.title;
    record.author = textAfter(textBefore(block, m.authorTail), m.authorHead);
    record.synopsis = textAfter(block, m.synopsisHead);
    record.coverUrl = profile_.coverUrl(textAfter(textBefore(block, m.pictureTail), m.pictureHead));
    record.textPageUrl = profile_.textPageUrl(record.stem);
    record.archiveUrl = profile_.archiveUrl(record.stem);
    return record;
}

void ListingParser::cutList(const ByteText& pageText, CategoryKind kind) {
    listText_ = textBeyond(pageText, profile_.markers().listHead);
    listText_ = textToMarker(listText_, profile_.listTail(kind));
}

void ListingParser::takeBlockFrom(const ByteText& source) {
    const ByteText& novelTail = profile_.markers().novelTail;
    // Example: a 100-byte source whose 5-byte novel tail starts at byte 40 gives a 40-byte block,
    // and the rest is the last 55 bytes.
    currentBlock_ = textBefore(source, novelTail);
    // The rest is measured with the block's length before its head is cut off.
    rest_ = textRight(source, toInt(double(textLength(source)) - textLength(currentBlock_) -
                                    textLength(novelTail)));
    currentBlock_ = textBeyond(currentBlock_, profile_.markers().novelHead);
}

void ListingParser::walkBlocks(int blockLimit,
                               const std::function<void(const ByteText& block)>& onBlock,
                               const std::function<void()>& pause) {
    takeBlockFrom(listText_);
    for (int i = 1; i <= blockLimit; ++i) {
        onBlock(currentBlock_);
        // The walk stops before taking another block or pausing, so the final empty block gets no
        // pause.
        if (currentTitle_.empty())
            return;
        takeBlockFrom(rest_);
        pause();
    }
}

void walkPage(ListingParser& parser, const ByteText& pageText, CategoryKind kind, int blockLimit,
              const RecordConsumer& consume, const PauseFunction& pause) {
    parser.cutList(pageText, kind);
    parser.walkBlocks(
        blockLimit, [&](const ByteText& block) { consume(parser.extractNovel(block)); }, pause);
}

std::vector<NovelRecord> pageRecords(const SiteProfile& profile, const ByteText& pageText,
                                     CategoryKind kind, int blockLimit) {
    ListingParser parser(profile);
    std::vector<NovelRecord> records;
    walkPage(
        parser, pageText, kind, blockLimit,
        [&records](const NovelRecord& record) { records.push_back(record); }, [] {});
    return records;
}

}  // namespace lumora
