// lumora-harvest: the batch edition's harvest of one category, in a terminal. Same engine, same
// library layout, same counters and summary; see --help for the options and exit statuses.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "harvest/harvest_run.h"
#include "harvest/listing_fetch.h"
#include "lumora_build_config.h"
#include "platform/cache_claim.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/run_location.h"
#include "platform/site_settings_file.h"
#include "terminal/epub_command.h"
#include "terminal/harvest_options.h"
#include "terminal/harvest_report.h"
#include "terminal/library_check_command.h"
#include "terminal/stop_request.h"
#include "terminal/terminal_view.h"

namespace lumora {
namespace {

void printUtf8(std::FILE* out, const std::string& text) {
    std::fputs(text.c_str(), out);
}

// The library folder: the one given (made absolute, since the library index holds full paths),
// or the default of every program of ours.
std::optional<ByteText> libraryFolder(const HarvestOptions& options) {
    namespace fs = std::filesystem;
    if (options.library.empty()) {
        const auto programDirectory = ownProgramDirectory();
        if (!programDirectory)
            return std::nullopt;
        const RunDirectoryDecision decision =
            decideRunDirectory(gatherRunLocationFacts(*programDirectory, build::kInstallDirectory));
        if (!decision.runDirectory)
            printUtf8(stderr, "lumora-harvest: " + runDirectoryProblemText(decision) + "\n");
        return decision.runDirectory;
    }
    std::error_code error;
    const fs::path given(std::u8string(options.library.begin(), options.library.end()));
    const fs::path absolute = fs::absolute(given, error).lexically_normal();
    if (error)
        return std::nullopt;
    const std::u8string text = absolute.u8string();
    const std::string native = normalisedPath(std::string(text.begin(), text.end()));
    // Every path of the library is built on it, so it must be one that the path rules can name.
    const auto name = utf8ToGbk(native);
    if (!name || !nativePath(ByteText(*name)))
        return std::nullopt;
    fs::create_directories(absolute, error);
    if (!fs::is_directory(absolute, error))
        return std::nullopt;
    return ByteText(*name);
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
    if (!categoryIndex) {
        printUtf8(stderr, "lumora-harvest: no category " + options.category + " of the kind " +
                              gbkToUtf8Lenient(kindWord(options.kind).bytes()) +
                              " (see --list-categories)\n");
        return kExitUsage;
    }
    const Category category = profile.category(options.kind, *categoryIndex);
    const int transfers = options.transfersGiven ? options.transfers : site.network.transfers;
    const std::string pageOneUrl =
        gbkToUtf8Lenient(SiteProfile::listingUrl(category.listingPrefix, 1).bytes());

    // Listing page 1 before anything is created: a site that cannot be reached leaves no library
    // folder, no cache and no empty category folders behind.
    std::optional<ByteData> firstPage;
    {
        HarvestNetwork probeNetwork{
            transfers, [](HttpTransfers& t, HttpTransfers::Id id) {
                return takeUnlessStopped(t, id, [] {
                    std::_Exit(stopSignalNumber() == SIGTERM ? kExitTerminated : kExitInterrupted);
                });
            }};
        catchStopSignals();
        HarvestTransfers probe(probeNetwork);
        firstPage = reachSite(profile, category, probe);
    }
    if (!firstPage) {
        printUtf8(stderr,
                  "lumora-harvest: " + gbkToUtf8Lenient(unreachableMessage(profile).bytes()) +
                      " (listing page 1 did not come from " + pageOneUrl + ")\n");
        return kExitSiteUnreachable;
    }

    const auto runDirectory = libraryFolder(options);
    if (!runDirectory) {
        printUtf8(
            stderr,
            "lumora-harvest: the library folder cannot be created, or its path has a name that "
            "no library path may hold (not GBK, or one of \\<>:\"|?*)\n");
        return kExitNoLibrary;
    }

    HarvestSettings settings;
    settings.kind = options.kind;
    settings.category = category;
    settings.overwrite = options.overwrite;
    settings.responseDelay = options.responseDelay;
    HarvestCounters counters;
    HarvestContext run{profile, LibraryLayout(*runDirectory), settings, counters, {}};
    const ByteText archives = run.layout.archiveDir(settings.kind, settings.category.name);

    // Progress and messages on standard error; standard output holds only what scripts read.
    std::FILE* out = stderr;
    std::unique_ptr<TerminalView> view;
    std::vector<NovelOutcome> failures;
    const auto noteNovel = [&](const NovelOutcome& outcome) {
        if (outcome.result == NovelOutcome::Result::failed)
            failures.push_back(outcome);
        if (options.json) {
            printUtf8(stdout, novelJson(outcome, settings.kind, settings.category.name));
            std::fflush(stdout);
        }
    };
    // The failed downloads with their reasons, then the summary: a sentence, or with --json the
    // sentence on standard error and the summary object on standard output.
    const auto endReport = [&](bool interrupted, int status) {
        for (const NovelOutcome& failure : failures)
            printUtf8(stderr, failureLine(failure));
        printUtf8(options.json ? stderr : stdout, summary(counters, interrupted) + "\n");
        if (options.json)
            printUtf8(stdout, summaryJson(counters, interrupted, status));
        std::fflush(stderr);
        std::fflush(stdout);
    };
    // Called at a point where no file is being written: everything committed stays, and the
    // novels in flight have written nothing.
    const StopAction stop = [&] {
        if (view)
            view->finish();
        releaseCache(run.layout.cacheDir());
        const int status = stopSignalNumber() == SIGTERM ? kExitTerminated : kExitInterrupted;
        endReport(true, status);
        std::_Exit(status);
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

    // Said apart from an unreachable site: whatever the site answered, the cache took nothing.
    const bool cacheUnwritable = listingCacheUnwritable(run, pageCount);
    // The site's own page 1, but one too short to hold a novel list.
    const bool reached = firstPage->size() >= static_cast<size_t>(kShortListingPage);
    releaseCache(run.layout.cacheDir());
    endReport(false, cacheUnwritable            ? kExitCacheUnwritable
                     : !reached                 ? kExitSiteUnreachable
                     : counters.failedCount > 0 ? kExitSomeFailed
                                                : kExitStored);
    if (cacheUnwritable) {
        printUtf8(stderr, "lumora-harvest: " + gbkToUtf8Lenient(cacheUnwritableMessage().bytes()) +
                              " (" + gbkToUtf8Lenient(run.layout.cacheDir().bytes()) + ")\n");
        return kExitCacheUnwritable;
    }
    if (!reached) {
        printUtf8(stderr, "lumora-harvest: listing page 1 from " + pageOneUrl +
                              " is too short to hold novels\n");
        return kExitSiteUnreachable;
    }
    return counters.failedCount > 0 ? kExitSomeFailed : kExitStored;
}

int check(const HarvestOptions& options) {
    const auto runDirectory = libraryFolder(options);
    if (!runDirectory) {
        printUtf8(stderr, "lumora-harvest: the library folder cannot be named or created\n");
        return kExitNoLibrary;
    }
    return checkLibrary(options, *runDirectory, stdout, isTerminal(stdout));
}

int exportBook(const HarvestOptions& options) {
    const auto runDirectory = libraryFolder(options);
    if (!runDirectory) {
        printUtf8(stderr, "lumora-harvest: the library folder cannot be created or named\n");
        return kExitNoLibrary;
    }
    return exportEpubBook(options, *runDirectory);
}

}  // namespace
}  // namespace lumora

int main(int argc, char** argv) {
    lumora::prepareConsoleOutput();
    const std::vector<std::string> arguments = lumora::commandLineArguments(argc, argv);
    const lumora::ParsedCommandLine parsed = lumora::parseCommandLine(arguments);
    std::fputs(parsed.output.c_str(), stdout);
    std::fputs(parsed.error.c_str(), stderr);
    if (!parsed.options)
        return parsed.exitStatus;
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
