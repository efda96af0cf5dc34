/*
 * Draws the harvest's progress for a terminal or a pipe. The engine calls setPageBoxText as
 * listing pages are fetched, novelCommitted and setProgressText for each novel, and pause between
 * requests. Titles come from re-parsing the cached listing pages once (countNovels), and each
 * progress call pairs the next title with whichever counter grew since the last call. On a
 * terminal, passing lines are redrawn in place through redrawnLine and shownColumns_, and lasting
 * lines are closed with a line end; elsewhere every line is written whole. Widths count East Asian
 * wide characters as two columns.
 */
#include "terminal/terminal_view.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/gbk.h"
#include "harvest/harvest_run.h"
#include "harvest/listing_fetch.h"
#include "harvest/listing_parser.h"
#include "platform/console.h"
#include "platform/files.h"

namespace lumora {

namespace {

// The number of cells between the brackets; barLine fills them in proportion to done over total.
constexpr int kBarWidth = 24;

// The next character of UTF-8 text from position i: its code point and its byte length.
char32_t nextCodePoint(const std::string& text, size_t i, size_t& length) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: below 0x80 one byte, 0xF0 and up four, 0xE0 three, 0xC0 two;
    // a stray continuation byte is taken alone.
    length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text is read as its lead byte alone, so nothing past
    // the end is read.
    if (i + length > text.size())
        length = 1;
    // Masks off the length marker bits; for a 3-byte lead, 0x7F >> 3 is 0x0F, which keeps the low
    // four bits.
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return code;
}

// East Asian wide and full-width characters take two columns.
int columnsOf(char32_t code) {
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6) || code >= 0x20000;
    return wide ? 2 : 1;
}

// As much of the text as fits the columns, whole characters only.
std::string fitColumns(const std::string& text, int columns) {
    size_t end = 0;
    int used = 0;
    while (end < text.size()) {
        size_t length = 0;
        const int width = columnsOf(nextCodePoint(text, end, length));
        // Stops before the first character that would pass the limit; a two-column character with
        // one column left is dropped whole.
        if (used + width > columns)
            break;
        used += width;
        end += length;
    }
    return text.substr(0, end);
}

std::string utf8(const ByteText& text) {
    return gbkToUtf8Lenient(text.bytes());
}

int widthOf(const std::string& text) {
    int width = 0;
    for (size_t i = 0, length = 0; i < text.size(); i += length)
        width += columnsOf(nextCodePoint(text, i, length));
    return width;
}

}  // namespace

TerminalView::TerminalView(const HarvestContext& run, int pages, std::FILE* out, bool isTerminal,
                           StopAction stop)
    : run_(run),
      pages_(pages),
      out_(out),
      isTerminal_(isTerminal),
      stop_(std::move(stop)),
      pageBox_(toText(pages)),
      last_(run.counters),
      escapes_(terminalTakesEscapes()) {}

void TerminalView::setPageBoxText(const ByteText& text) {
    pageBox_ = text;
    // The page box counts down the pages left, so with 5 pages and a box of 3, fetched is 2.
    const int fetched = pages_ - toIntSaturated(toNumber(text));
    // The fetch ends after the last page or after the first short one, as the engine's does.
    const ByteText page = run_.layout.listingPage(run_.settings.category.name, fetched);
    // fetchEnded_ lets pause count the novels once no more listing pages will come.
    fetchEnded_ = fetched >= pages_ || fileSize(page) < kShortListingPage;
    show("列表页 " + std::to_string(fetched) + "/" + std::to_string(pages_), false);
}

void TerminalView::setProgressText(const ByteText&) {
    if (!counted_)
        countNovels();
    const HarvestCounters& now = run_.counters;
    // The counter that grew since the last call names the result; when neither grew, the novel was
    // already present.
    const char* status = now.collectedCount > last_.collectedCount ? "采集"
                         : now.failedCount > last_.failedCount     ? "失败"
                                                                   : "已存在";
    last_ = now;
    // When more novels are reported than titles were found, the later ones show an empty title and
    // total grows with shown_.
    const ByteText title = shown_ < static_cast<int>(titles_.size()) ? titles_[shown_] : ByteText();
    ++shown_;
    const int total = std::max(shown_, static_cast<int>(titles_.size()));
    std::string detail;
    // outcome_ holds what novelCommitted passed since the previous call, if anything; it is reset
    // after use so that it never labels a later novel.
    if (verbosity_ == Verbosity::verbose && outcome_) {
        detail = outcome_->result == NovelOutcome::Result::failed
                     ? "（" + utf8(outcome_->reason) + "）"
                     : "（" + std::to_string(std::max(outcome_->archiveBytes, 0)) + " 字节）";
    }
    outcome_.reset();
    // A terminal gets a bar unless the output is verbose; verbose output or a pipe gets a lasting
    // numbered line such as "[3/40] 采集 title".
    if (isTerminal_ && verbosity_ != Verbosity::verbose) {
        show(barLine(shown_, total, std::string(status) + " " + utf8(title), columns()), false);
    } else {
        show("[" + std::to_string(shown_) + "/" + std::to_string(total) + "] " + status + " " +
                 utf8(title) + detail,
             true);
    }
}

void TerminalView::novelCommitted(const NovelOutcome& outcome) {
    outcome_ = outcome;
    if (sink_)
        sink_(outcome);
}

void TerminalView::pause(int ms) {
    // Counting waits for a pause after the fetch has ended, so the cached listing pages it parses
    // are all there.
    if (fetchEnded_ && !counted_)
        countNovels();
    pauseUnlessStopped(ms, stop_);
}

void TerminalView::finish() {
    if (lineOpen_) {
        std::fputs("\n", out_);
        lineOpen_ = false;
        shownColumns_ = 0;
    }
    std::fflush(out_);
}

std::string TerminalView::barLine(int done, int total, const std::string& title, int columns) {
    // For example, done 10 of 40 fills 24*10/40 = 6 cells. done is capped at total, the product is
    // taken in long long, and a zero total gives an empty bar.
    const int filled =
        total > 0
            ? static_cast<int>(static_cast<long long>(kBarWidth) * std::min(done, total) / total)
            : 0;
    const std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                             "] " + std::to_string(done) + "/" + std::to_string(total) + " ";
    // The line stays one column short of the width, so that it never wraps.
    const int room = columns - 1 - static_cast<int>(line.size());
    // When the frame already fills the width, the title is left out.
    return room > 0 ? line + fitColumns(title, room) : line;
}

namespace {

std::vector<ByteText> titlesOnCachedPages(const HarvestContext& run, int pages) {
    std::vector<ByteText> titles;
    const ByteText& category = run.settings.category.name;
    ListingParser parser(run.profile);
    for (const int page : cachedPages(run.layout, category, pages)) {
        walkPage(
            parser, textOf(readFile(run.layout.listingPage(category, page))), run.settings.kind,
            kBatchBlockLimit,
            [&](const NovelRecord& record) {
                // Only records with both a title and a synopsis count as novels.
                if (!record.title.empty() && !record.synopsis.empty())
                    titles.push_back(record.title);
            },
            [] {});
    }
    return titles;
}

}  // namespace

void TerminalView::countNovels() {
    counted_ = true;
    titles_ = titlesOnCachedPages(run_, pages_);
    show("找到 " + std::to_string(titles_.size()) + " 篇小说", true);
}

int TerminalView::novelsFound() const {
    // Before the fetch has ended, the pages fetched so far.
    return static_cast<int>(counted_ ? titles_.size() : titlesOnCachedPages(run_, pages_).size());
}

bool TerminalView::terminalTakesEscapes() {
    const char* term = std::getenv("TERM");
    // An unset or empty TERM, or "dumb", means no escape sequences are used; otherwise a line is
    // cleared with the erase-to-end sequence.
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

// Returns the bytes that replace the current line and sets shownColumns to the new width. Without
// escapes, a shorter line is padded over the old width: 30 columns over 40 adds 10 spaces, a
// carriage return and the line again.
std::string TerminalView::redrawnLine(const std::string& line, int& shownColumns, bool escapes) {
    const int width = widthOf(line);
    std::string bytes = "\r" + line;
    if (escapes) {
        bytes += "\033[K";
    } else if (shownColumns > width) {
        // Spaces over what is left of the longer line, then back to the end of this one.
        bytes += std::string(shownColumns - width, ' ') + "\r";
        if (!line.empty())
            bytes += line;
    }
    shownColumns = width;
    return bytes;
}

void TerminalView::show(const std::string& line, bool lasting) {
    if (verbosity_ == Verbosity::quiet)
        return;
    if (isTerminal_) {
        // Redrawn in place; a lasting line is closed and the next one starts below it.
        std::fputs(redrawnLine(line, shownColumns_, escapes_).c_str(), out_);
        // lineOpen_ tells finish whether a line end is still owed.
        lineOpen_ = !lasting;
        if (lasting) {
            std::fputs("\n", out_);
            shownColumns_ = 0;
        }
    } else {
        // Off a terminal, every line, passing or lasting, goes out whole on its own line.
        std::fputs((line + "\n").c_str(), out_);
    }
    std::fflush(out_);
}

int TerminalView::columns() const {
    return terminalColumns(out_);
}

}  // namespace lumora
