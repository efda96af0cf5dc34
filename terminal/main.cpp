// lumora-harvest: the batch edition's harvest of one category, in a terminal. Same engine, same
// library layout, same counters and summary; see --help for the options and exit statuses.

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "harvest/harvest_run.h"
#include "harvest/listing_fetch.h"
#include "platform/cache_claim.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/site_settings_file.h"
#include "terminal/epub_command.h"
#include "terminal/harvest_options.h"
#include "terminal/harvest_report.h"
#include "terminal/library_check_command.h"
#include "terminal/library_folder.h"
#include "terminal/stop_request.h"
#include "terminal/terminal_view.h"

namespace lumora {
namespace {

void printUtf8(std::FILE* out, const std::string& text) {
    std::fputs(text.c_str(), out);
}

// Says why a run ends before it harvests anything: the message on standard error and, with
// --json, the summary object that names it.
int endEarly(bool json, int status, const std::string& message) {
    printUtf8(stderr, "lumora-harvest: " + message + "\n");
    if (json)
        printUtf8(stdout, summaryJson(HarvestCounters{}, 0, false, status, message));
    std::fflush(stderr);
    std::fflush(stdout);
    return status;
}

// The batch edition's end-of-run sentence without its question; an interrupted run says so in
// place of "采集完成".
std::string summary(const HarvestCounters& counters, bool interrupted = false) {
    ByteText text = summaryMessage(counters);
    const ByteText done = gbk("采集完成，");
    if (interrupted && textLeft(text, textLength(done)) == done)
        text = gbk("已中断，") + textRight(text, textLength(text) - textLength(done));
    const ByteText question = gbk("是否查看文件？");
    if (textRight(text, textLength(question)) == question)
        text = textLeft(text, textLength(text) - textLength(question));
    const ByteText comma = gbk("，");
    if (textRight(text, textLength(comma)) == comma)
        text = textLeft(text, textLength(text) - textLength(comma)) + gbk("。");
    return gbkToUtf8Lenient(text.bytes());
}

int harvest(const HarvestOptions& options, const SiteSettings& site) {
    const SiteProfile profile(options.site.empty() ? site.hosts : siteHostsAt(options.site));
    const auto categoryIndex = resolveCategory(profile, options.kind, options.category);
    if (!categoryIndex)
        return endEarly(options.json, kExitUsage,
                        noCategoryMessage(options.kind, options.category));
    const Category category = profile.category(options.kind, *categoryIndex);
    const int transfers = options.transfersGiven ? options.transfers : site.network.transfers;
    const std::string pageOneUrl =
        gbkToUtf8Lenient(SiteProfile::listingUrl(category.listingPrefix, 1).bytes());

    HarvestCounters counters;
    std::vector<NovelOutcome> failures;
    // The failed downloads with their reasons, then the summary: a sentence, or with --json the
    // sentence on standard error and the summary object on standard output. error: the message
    // of a run that ended for a reason of its own, said after the sentence.
    const auto endReport = [&](bool interrupted, int status, int found, const std::string& error) {
        for (const NovelOutcome& failure : failures)
            printUtf8(stderr, failureLine(failure));
        printUtf8(options.json ? stderr : stdout, summary(counters, interrupted) + "\n");
        if (!error.empty())
            printUtf8(stderr, "lumora-harvest: " + error + "\n");
        if (options.json)
            printUtf8(stdout, summaryJson(counters, found, interrupted, status, error));
        std::fflush(stderr);
        std::fflush(stdout);
    };
    const auto stopStatus = [] {
        return stopSignalNumber() == SIGTERM ? kExitTerminated : kExitInterrupted;
    };

    // Listing page 1 before anything is created: a site that cannot be reached leaves no library
    // folder, no cache and no empty category folders behind.
    std::optional<ByteData> firstPage;
    {
        const StopAction stopBeforeStart = [&] {
            stopBegun();
            endReport(true, stopStatus(), 0, "");
            endByStopSignal();
        };
        HarvestNetwork probeNetwork{transfers,
                                    [&stopBeforeStart](HttpTransfers& t, HttpTransfers::Id id) {
                                        return takeUnlessStopped(t, id, stopBeforeStart);
                                    }};
        catchStopSignals();
        HarvestTransfers probe(probeNetwork);
        firstPage = reachSite(profile, category, probe);
    }
    if (!firstPage) {
        return endEarly(options.json, kExitSiteUnreachable,
                        gbkToUtf8Lenient(unreachableMessage(profile).bytes()) +
                            "（列表第1页没有取到：" + pageOneUrl + "）");
    }

    const LibraryFolder folder = libraryFolder(options.library);
    if (!folder.runDirectory)
        return endEarly(options.json, kExitNoLibrary, folder.problem);

    HarvestSettings settings;
    settings.kind = options.kind;
    settings.category = category;
    settings.overwrite = options.overwrite;
    settings.responseDelay = options.responseDelay;
    HarvestContext run{profile, LibraryLayout(*folder.runDirectory), settings, counters, {}};
    const ByteText archives = run.layout.archiveDir(settings.kind, settings.category.name);

    // Progress and messages on standard error; standard output holds only what scripts read.
    std::FILE* out = stderr;
    std::unique_ptr<TerminalView> view;
    const auto noteNovel = [&](const NovelOutcome& outcome) {
        if (outcome.result == NovelOutcome::Result::failed)
            failures.push_back(outcome);
        if (options.json) {
            printUtf8(stdout, novelJson(outcome, settings.kind, settings.category.name));
            std::fflush(stdout);
        }
    };
    // Called at a point where no file is being written: everything committed stays, and the
    // novels in flight have written nothing. The run then ends by the signal that stopped it.
    const StopAction stop = [&] {
        stopBegun();
        int found = 0;
        if (view) {
            view->finish();
            found = view->novelsFound();
        }
        releaseCache(run.layout.cacheDir());
        removeFilesInProgress();
        endReport(true, stopStatus(), found, "");
        endByStopSignal();
    };
    run.network.maxTransfers = transfers;
    run.network.take = [&stop](HttpTransfers& transfers, HttpTransfers::Id id) {
        return takeUnlessStopped(transfers, id, stop);
    };

    setUpLibrary(run.layout, run.profile);
    claimCache(run.layout.cacheDir());
    view = std::make_unique<TerminalView>(run, options.pages, out, isTerminal(out), stop);
    view->setVerbosity(options.verbosity);
    view->setNovelSink(noteNovel);
    if (options.verbosity != Verbosity::quiet) {
        printUtf8(out, gbkToUtf8Lenient((kindWord(settings.kind) + ByteText(" ") +
                                         settings.category.name + ByteText(" -> ") + archives)
                                            .bytes()) +
                           "\n");
    }
    const int pageCount = harvestCategory(run, *view, firstPage);
    view->finish();
    const int found = view->novelsFound();

    // Said apart from an unreachable site: whatever the site answered, the cache took nothing.
    const bool cacheUnwritable = listingCacheUnwritable(run, pageCount);
    // The site's own page 1, but one too short to hold a novel list.
    const bool reached = firstPage->size() >= static_cast<size_t>(kShortListingPage);
    releaseCache(run.layout.cacheDir());
    if (cacheUnwritable) {
        endReport(false, kExitCacheUnwritable, found,
                  gbkToUtf8Lenient(cacheUnwritableMessage().bytes()) + "（" +
                      gbkToUtf8Lenient(run.layout.cacheDir().bytes()) + "）");
        return kExitCacheUnwritable;
    }
    if (!reached) {
        endReport(false, kExitSiteUnreachable, found,
                  "列表第1页（" + pageOneUrl + "）太短，不含任何小说。");
        return kExitSiteUnreachable;
    }
    const int status = counters.failedCount > 0 ? kExitSomeFailed : kExitStored;
    endReport(false, status, found, "");
    return status;
}

int check(const HarvestOptions& options) {
    const LibraryFolder folder = libraryFolder(options.library);
    if (!folder.runDirectory) {
        printUtf8(stderr, "lumora-harvest: " + folder.problem + "\n");
        if (options.json)
            printUtf8(stdout, checkSummaryJson(0, 0, kExitNoLibrary, folder.problem));
        return kExitNoLibrary;
    }
    return checkLibrary(options, *folder.runDirectory, stdout, isTerminal(stdout));
}

int exportBook(const HarvestOptions& options) {
    const LibraryFolder folder = libraryFolder(options.library);
    if (!folder.runDirectory) {
        printUtf8(stderr, "lumora-harvest: " + folder.problem + "\n");
        return kExitNoLibrary;
    }
    return exportEpubBook(options, *folder.runDirectory);
}

}  // namespace
}  // namespace lumora

int main(int argc, char** argv) {
    lumora::prepareConsoleOutput();
    const std::vector<std::string> arguments = lumora::commandLineArguments(argc, argv);
    const lumora::ParsedCommandLine parsed = lumora::parseCommandLine(arguments);
    std::fputs(parsed.output.c_str(), stdout);
    std::fputs(parsed.error.c_str(), stderr);
    if (!parsed.options) {
        // A wrong command line with --json still ends with the summary object; help does not.
        if (parsed.json && parsed.exitStatus != lumora::kExitStored) {
            const std::string message = parsed.error.substr(0, parsed.error.find('\n'));
            std::fputs(lumora::summaryJson({}, 0, false, parsed.exitStatus, message).c_str(),
                       stdout);
        }
        return parsed.exitStatus;
    }
    // The site's address and the network's politeness, read once; a faulty file is said once.
    const lumora::LoadedSiteSettings site = lumora::loadSiteSettings();
    if (site.problem)
        std::fputs(("lumora-harvest: " + *site.problem + "\n").c_str(), stderr);
    const auto limits = lumora::setDefaultHttpLimits(
        lumora::limitsWith(lumora::defaultHttpLimits(), site.settings.network));
    if (parsed.options->listCategories) {
        const lumora::SiteProfile profile(site.settings.hosts);
        std::fputs(lumora::categoryList(profile, parsed.options->kindGiven
                                                     ? std::optional(parsed.options->kind)
                                                     : std::nullopt)
                       .c_str(),
                   stdout);
        return lumora::kExitStored;
    }
    if (parsed.options->check)
        return lumora::check(*parsed.options);
    if (!parsed.options->exportEpub.empty())
        return lumora::exportBook(*parsed.options);
    return lumora::harvest(*parsed.options, site.settings);
}
