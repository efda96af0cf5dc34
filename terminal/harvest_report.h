#pragma once

// What lumora-harvest says about the novels for scripts and at its end: one JSON object per
// novel and one for the summary (a line each, UTF-8), and the failed downloads with the reason.

#include <string>

#include "core/site_profile.h"
#include "harvest/harvest_context.h"

namespace lumora {

// How much the harvest says on standard error while it runs.
enum class Verbosity {
    quiet,    // errors, the failed downloads and the summary only
    normal,   // also the listing pages and a line (or a bar) per novel
    verbose,  // also every novel's result on its own line, with its size or reason
};

// The text as a JSON string, quotes included: quote, backslash and control characters escaped.
// text is UTF-8.
std::string jsonString(const std::string& text);

// "stored", "present" or "failed".
const char* resultWord(NovelOutcome::Result result);

// {"type":"novel","title":...,"author":...,"kind":...,"category":...,"result":...,
//  "reason":... (failed only),"archive":...,"bytes":N} on one line, with its line end.
std::string novelJson(const NovelOutcome& outcome, CategoryKind kind, const ByteText& category);

// {"type":"summary","found":N,"present":N,"stored":N,"failed":N,"interrupted":B,"exit":N} on
// one line, with its line end. found: the novels found on the listing pages so far, never fewer
// than the counters hold. A run that ended for a reason of its own (a wrong command line, no
// site, no library folder, ...) adds "error": the message said on standard error.
std::string summaryJson(const HarvestCounters& counters, int found, bool interrupted,
                        int exitStatus, const std::string& error = {});

// --check --json: {"type":"archive","archive":PATH,"reason":TEXT} for an archive that is not
// whole, and {"type":"summary","checked":N,"broken":N,"exit":N} at the end (with "error" when
// the check could not start), a line each.
std::string brokenArchiveJson(const ByteText& path, const ByteText& reason);
std::string checkSummaryJson(int checked, int broken, int exitStatus,
                             const std::string& error = {});

// "下载失败：TITLE（REASON）" with its line end.
std::string failureLine(const NovelOutcome& outcome);

}  // namespace lumora
