/*
 * Formats the harvest's machine-readable output. Each function builds one JSON object ending in a
 * newline: a novel's outcome, a harvest or check summary, or a broken archive. A further function
 * builds the plain failure line. Library texts are GBK and pass through gbkToUtf8Lenient before
 * jsonString escapes them, so every object is UTF-8.
 */
#include "terminal/harvest_report.h"

#include <algorithm>
#include <cstdio>

#include "core/gbk.h"

namespace lumora {

namespace {

std::string utf8(const ByteText& text) {
    return gbkToUtf8Lenient(text.bytes());
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\b':
                json += "\\b";
                break;
            case '\f':
                json += "\\f";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    json += escaped;
                } else {
                    // Bytes from 0x80 up are copied untouched, keeping UTF-8 sequences whole.
                    json += c;
                }
        }
    }
    return json + "\"";
}

const char* resultWord(NovelOutcome::Result result) {
    switch (result) {
        case NovelOutcome::Result::stored:
            return "stored";
        case NovelOutcome::Result::present:
            return "present";
        case NovelOutcome::Result::failed:
            // failed breaks out to the return below, which also answers any value outside the
            // three.
            break;
    }
    return "failed";
}

std::string novelJson(const NovelOutcome& outcome, CategoryKind kind, const ByteText& category) {
    std::string json = "{\"type\":\"novel\",\"title\":" + jsonString(utf8(outcome.title)) +
                       ",\"author\":" + jsonString(utf8(outcome.author)) +
                       ",\"kind\":" + jsonString(utf8(kindWord(kind))) +
                       ",\"category\":" + jsonString(utf8(category)) + ",\"result\":\"" +
                       resultWord(outcome.result) + "\"";
    if (outcome.result == NovelOutcome::Result::failed)
        json += ",\"reason\":" + jsonString(utf8(outcome.reason));
    return json + ",\"archive\":" + jsonString(utf8(outcome.archive)) +
           ",\"bytes\":" + std::to_string(outcome.archiveBytes < 0 ? 0 : outcome.archiveBytes) +
           "}\n";
}

std::string summaryJson(const HarvestCounters& counters, int found, bool interrupted,
                        int exitStatus, const std::string& error) {
    // found is raised to the number of outcomes counted, so it is never smaller: found 5 with 3
    // stored, 2 present and 1 failed reports 6.
    const int counted = counters.collectedCount + counters.presentCount + counters.failedCount;
    std::string json =
        "{\"type\":\"summary\",\"found\":" + std::to_string(std::max(found, counted)) +
        ",\"present\":" + std::to_string(counters.presentCount) +
        ",\"stored\":" + std::to_string(counters.collectedCount) +
        ",\"failed\":" + std::to_string(counters.failedCount) +
        ",\"interrupted\":" + (interrupted ? "true" : "false") +
        ",\"exit\":" + std::to_string(exitStatus);
    // The error key appears only when an error text was given.
    if (!error.empty())
        json += ",\"error\":" + jsonString(error);
    return json + "}\n";
}

std::string brokenArchiveJson(const ByteText& path, const ByteText& reason) {
    return "{\"type\":\"archive\",\"archive\":" + jsonString(utf8(path)) +
           ",\"reason\":" + jsonString(utf8(reason)) + "}\n";
}

std::string checkSummaryJson(int checked, int broken, int exitStatus, const std::string& error) {
    std::string json = "{\"type\":\"summary\",\"checked\":" + std::to_string(checked) +
                       ",\"broken\":" + std::to_string(broken) +
                       ",\"exit\":" + std::to_string(exitStatus);
    if (!error.empty())
        json += ",\"error\":" + jsonString(error);
    return json + "}\n";
}

std::string failureLine(const NovelOutcome& outcome) {
    // The title and reason are GBK library texts, converted leniently just as in the JSON objects.
    return "下载失败：" + utf8(outcome.title) + "（" + utf8(outcome.reason) + "）\n";
}

}  // namespace lumora
