/*
 * Runs the --check command. It builds the site profile and an optional kind and category filter,
 * lists the library's archives with libraryArchives, and hands them to checkArchives, whose
 * callback reports each finding as it arrives. A broken archive is printed as its path and reason,
 * and with --json also as an object on out. A progress bar is redrawn in place on the same stream,
 * sharing lineOpen and shownColumns so that the bar is erased before a finding is printed. The
 * exit status follows from the broken count.
 */
#include "terminal/library_check_command.h"

#include <string>

#include "core/gbk.h"
#include "core/path.h"
#include "harvest/library_check.h"
#include "platform/console.h"
#include "terminal/terminal_view.h"

namespace lumora {

namespace {

std::string utf8(const ByteText& text) {
    return gbkToUtf8Lenient(text.bytes());
}

int columnsOf(std::FILE* out) {
    return terminalColumns(out);
}

}  // namespace

int checkLibrary(const HarvestOptions& options, const ByteText& runDirectory, std::FILE* out,
                 bool isTerminal) {
    // An empty site gives the default-constructed profile; otherwise the profile is built from
    // siteHostsAt.
    const SiteProfile profile =
        options.site.empty() ? SiteProfile() : SiteProfile(siteHostsAt(options.site));
    // A kind narrows the check only when it was given or a category implies it, since options.kind
    // holds a value either way.
    std::optional<CategoryKind> kind;
    if (options.kindGiven || !options.category.empty())
        kind = options.kind;
    std::optional<int> category;
    if (!options.category.empty()) {
        category = resolveCategory(profile, options.kind, options.category);
        // An unknown category ends the check before any archive is read, with the usage status
        // and, with --json, a summary of zero counts that carries the message.
        if (!category) {
            const std::string message = noCategoryMessage(options.kind, options.category);
            std::fputs(("lumora-harvest: " + message + "\n").c_str(), stderr);
            if (options.json)
                std::fputs(checkSummaryJson(0, 0, kExitUsage, message).c_str(), out);
            return kExitUsage;
        }
    }
    const std::vector<LibraryArchive> archives =
        libraryArchives(LibraryLayout(runDirectory), profile, kind, category);
    const int total = static_cast<int>(archives.size());
    const bool escapes = TerminalView::terminalTakesEscapes();
    // With --json, standard output holds the objects alone; the rest goes to standard error.
    std::FILE* said = options.json ? stderr : out;
    // The bar is drawn only when its own stream is a terminal: standard error with --json,
    // otherwise the caller's isTerminal for out.
    const bool bar = options.json ? lumora::isTerminal(stderr) : isTerminal;
    bool lineOpen = false;
    int shownColumns = 0;
    int broken = 0;
    // Called once per archive, with done counting the archives checked so far. A finding with an
    // empty path is not counted as broken but still advances the bar.
    const auto report = [&](const ArchiveFinding& finding, size_t done) {
        if (!finding.archive.path.empty() && finding.state != ArchiveState::whole) {
            ++broken;
            const ByteText reason = archiveStateText(finding.state);
            // An open bar line is blanked first, by redrawing it as empty text, so the finding
            // starts on a clean line.
            if (lineOpen) {
                std::fputs(TerminalView::redrawnLine("", shownColumns, escapes).c_str(), said);
                lineOpen = false;
            }
            std::fputs((utf8(finding.archive.path) + "：" + utf8(reason) + "\n").c_str(), said);
            if (options.json)
                std::fputs(brokenArchiveJson(finding.archive.path, reason).c_str(), out);
        }
        if (bar) {
            const ByteText& path = finding.archive.path;
            // The bar names the archive by the tail of its path from the last separator; when
            // slash is not above zero the whole path is used.
            const int slash = textFindLast(path, ByteText(std::string(1, kPathSeparator)));
            const ByteText name = slash > 0 ? textRight(path, textLength(path) - slash) : path;
            const std::string line = TerminalView::barLine(static_cast<int>(done), total,
                                                           "检查 " + utf8(name), columnsOf(said));
            std::fputs(TerminalView::redrawnLine(line, shownColumns, escapes).c_str(), said);
            lineOpen = true;
        }
        // Both streams are flushed after each archive, so a script reading the JSON and a person
        // watching the bar see each result as it comes.
        std::fflush(said);
        std::fflush(out);
    };
    checkArchives(archives, report);
    // Closes a bar that is still open, so the summary starts on its own line.
    if (lineOpen)
        std::fputs("\n", said);
    const std::string summary =
        broken == 0 ? "共检查" + std::to_string(total) + "个压缩文件，全部完整。\n"
                    : "共检查" + std::to_string(total) + "个压缩文件，其中" +
                          std::to_string(broken) + "个不完整，再次采集时会重新下载。\n";
    std::fputs(summary.c_str(), said);
    // For example, 10 archives with 2 broken print the second sentence and return
    // kExitBrokenArchives.
    const int status = broken == 0 ? kExitStored : kExitBrokenArchives;
    if (options.json)
        std::fputs(checkSummaryJson(total, broken, status).c_str(), out);
    std::fflush(said);
    std::fflush(out);
    return status;
}

}  // namespace lumora
