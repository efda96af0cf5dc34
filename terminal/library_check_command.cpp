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
    const SiteProfile profile =
        options.site.empty() ? SiteProfile() : SiteProfile(siteHostsAt(options.site));
    std::optional<CategoryKind> kind;
    if (options.kindGiven || !options.category.empty())
        kind = options.kind;
    std::optional<int> category;
    if (!options.category.empty()) {
        category = resolveCategory(profile, options.kind, options.category);
        if (!category) {
            std::fputs(("lumora-harvest: no category " + options.category + " of the kind " +
                        utf8(kindWord(options.kind)) + " (see --list-categories)\n")
                           .c_str(),
                       stderr);
            return kExitUsage;
        }
    }
    const std::vector<LibraryArchive> archives =
        libraryArchives(LibraryLayout(runDirectory), profile, kind, category);
    const int total = static_cast<int>(archives.size());
    bool lineOpen = false;
    int broken = 0;
    const auto report = [&](const ArchiveFinding& finding, size_t done) {
        if (!finding.archive.path.empty() && finding.state != ArchiveState::whole) {
            ++broken;
            const std::string line =
                utf8(finding.archive.path) + "：" + utf8(archiveStateText(finding.state)) + "\n";
            std::fputs(((lineOpen ? "\r\033[K" : "") + line).c_str(), out);
            lineOpen = false;
        }
        if (isTerminal) {
            const ByteText& path = finding.archive.path;
            const int slash = textFindLast(path, ByteText(std::string(1, kPathSeparator)));
            const ByteText name = slash > 0 ? textRight(path, textLength(path) - slash) : path;
            std::fputs(("\r" +
                        TerminalView::barLine(static_cast<int>(done), total, "检查 " + utf8(name),
                                              columnsOf(out)) +
                        "\033[K")
                           .c_str(),
                       out);
            lineOpen = true;
        }
        std::fflush(out);
    };
    checkArchives(archives, report);
    if (lineOpen)
        std::fputs("\n", out);
    const std::string summary =
        broken == 0 ? "共检查" + std::to_string(total) + "个压缩文件，全部完整。\n"
                    : "共检查" + std::to_string(total) + "个压缩文件，其中" +
                          std::to_string(broken) + "个不完整，再次采集时会重新下载。\n";
    std::fputs(summary.c_str(), out);
    std::fflush(out);
    return broken == 0 ? kExitStored : kExitBrokenArchives;
}

}  // namespace lumora
