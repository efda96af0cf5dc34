#pragma once

// The harvest as a terminal shows it: the listing pages as they come, then one step per novel,
// as a progress bar redrawn in place on a terminal or as plain lines for a pipe or a file. All
// text is written as UTF-8.

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "harvest/harvest_context.h"
#include "terminal/harvest_report.h"
#include "terminal/stop_request.h"

namespace lumora {

class TerminalView : public HarvestView {
public:
    // pages: the run's page count; stop: where a pause ends the run on Ctrl+C.
    TerminalView(const HarvestContext& run, int pages, std::FILE* out, bool isTerminal,
                 StopAction stop);

    ByteText pageBoxText() const override { return pageBox_; }
    void setPageBoxText(const ByteText& text) override;
    void setProgressText(const ByteText& text) override;
    void pause(int ms) override;
    void novelCommitted(const NovelOutcome& outcome) override;

    // Quiet shows nothing; verbose shows every novel on its own line with its size or reason,
    // on a terminal too.
    void setVerbosity(Verbosity verbosity) { verbosity_ = verbosity; }
    // Called with every novel's outcome as the engine commits it.
    void setNovelSink(std::function<void(const NovelOutcome&)> sink) { sink_ = std::move(sink); }

    // Closes the bar's line, so that what follows starts on a line of its own.
    void finish();

    // The novels found on the listing pages fetched so far (those with a title and a synopsis).
    int novelsFound() const;

    // What a bar line looks like: "[#####.....] 3/10 " and as much of the title as fits the
    // width, counted in terminal columns (a Chinese character takes two).
    static std::string barLine(int done, int total, const std::string& title, int columns);

    // Whether the terminal named by $TERM takes escape sequences: not "dumb", nor unknown.
    static bool terminalTakesEscapes();
    // The bytes that replace a line drawn in place, of shownColumns columns, by line (empty: the
    // line is cleared and the cursor left at its start); shownColumns becomes line's width. A
    // terminal without escape sequences gets carriage returns and spaces only.
    static std::string redrawnLine(const std::string& line, int& shownColumns, bool escapes);

private:
    // The novels the walk will commit with a progress text, in their order: those with a title
    // and a synopsis on the cached pages.
    void countNovels();
    void show(const std::string& line, bool lasting);
    int columns() const;

    const HarvestContext& run_;
    int pages_;
    std::FILE* out_;
    bool isTerminal_;
    StopAction stop_;
    ByteText pageBox_;
    bool fetchEnded_ = false;
    bool counted_ = false;
    std::vector<ByteText> titles_;
    int shown_ = 0;  // progress texts so far
    HarvestCounters last_;
    bool lineOpen_ = false;  // a bar line waits to be redrawn or closed
    bool escapes_ = true;    // the terminal takes escape sequences
    int shownColumns_ = 0;   // of the line drawn in place
    Verbosity verbosity_ = Verbosity::normal;
    std::function<void(const NovelOutcome&)> sink_;
    std::optional<NovelOutcome> outcome_;  // of the novel whose progress text comes next
};

}  // namespace lumora
