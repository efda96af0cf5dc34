#pragma once

// The command line of lumora-harvest: one category of one kind, as the batch edition's main
// window would set it, and where the library lies.

#include <optional>
#include <string>
#include <vector>

#include "core/site_profile.h"
#include "terminal/harvest_report.h"

namespace lumora {

// The exit statuses, as --help lists them.
enum ExitStatus : int {
    kExitStored = 0,           // every novel downloaded was stored whole (or --help, a list)
    kExitUsage = 2,            // the command line is wrong
    kExitSomeFailed = 3,       // some downloads failed; the rest are in the library
    kExitSiteUnreachable = 4,  // listing page 1 did not come, so nothing could be harvested
    kExitNoLibrary = 5,        // the library folder cannot be created or named
    kExitCacheUnwritable = 6,  // the cache folder cannot be written: no listing page was stored
    kExitNotExported = 7,      // --export-epub wrote no book
    kExitBrokenArchives = 8,   // --check: an archive of the library is not whole
    kExitInterrupted = 130,    // Ctrl+C: the novels committed so far stay
    kExitTerminated = 143,     // SIGTERM: the same
};

struct HarvestOptions {
    CategoryKind kind = CategoryKind::finished;
    bool kindGiven = false;
    std::string category;         // a display name (UTF-8) or a number from --list-categories
    int pages = 1;                // listing pages to fetch
    bool overwrite = true;        // download present ongoing novels again
    int responseDelay = 1;        // milliseconds of every pause
    int transfers = 4;            // transfers in flight at most
    bool transfersGiven = false;  // else the site settings' number counts
    std::string library;          // run directory (native); empty: the default
    std::string site;             // [https://]host[:port] for every host; empty: the site settings'
    bool listCategories = false;
    bool check = false;      // read the library's archives instead of harvesting
    std::string exportEpub;  // a title (UTF-8): write that novel as an EPUB book, no harvest
    std::string output;      // the book's file; empty: the title and ".epub" in the current folder
    Verbosity verbosity = Verbosity::normal;
    bool json = false;  // JSON lines on standard output in place of the summary sentence
};

// What the command line comes to: options to run with, or an end with a status and the text to
// print (help on standard output, errors on standard error).
struct ParsedCommandLine {
    std::optional<HarvestOptions> options;
    int exitStatus = kExitStored;
    std::string output;
    std::string error;
    // --json was among the arguments: a wrong command line still ends with the summary object.
    bool json = false;
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The index of the category in the kind's table: its display name, or its number counted from 1
// as --list-categories prints it. Nothing for anything else.
std::optional<int> resolveCategory(const SiteProfile& profile, CategoryKind kind,
                                   const std::string& text);

// "没有这个分类：TEXT（KIND）。分类见 --list-categories。" for a category resolveCategory refused.
std::string noCategoryMessage(CategoryKind kind, const std::string& text);

// The category tables as --list-categories prints them (UTF-8), one kind or both.
std::string categoryList(const SiteProfile& profile, std::optional<CategoryKind> kind);

}  // namespace lumora
