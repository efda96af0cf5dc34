/*
 * Checks the lumora-harvest command line, its help and version text, the choice of a category by
 * name or number, the terminal progress bar and its in-place redraw, and the JSON lines the
 * program writes. Most tests run a table of cases through parse or a library function and compare
 * each result. Error and help texts are checked to be Chinese by removing the option names and
 * user values and then looking for any run of Latin letters. One test sets and unsets TERM for the
 * whole process and puts the old value back at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "core/gbk.h"
#include "terminal/harvest_options.h"
#include "terminal/terminal_view.h"

namespace lumora {
namespace {

// Sets TERM for this process, or removes it for nullptr or "".
void setTerm(const char* value) {
#ifdef _WIN32
    // An empty value removes the variable here, so nullptr and "" both leave TERM unset, as on the
    // other branch.
    _putenv_s("TERM", value ? value : "");
#else
    // An empty string is treated like nullptr, so no platform ends with TERM set to "".
    if (value && *value)
        ::setenv("TERM", value, 1);
    else
        ::unsetenv("TERM");
#endif
}

ParsedCommandLine parse(std::vector<std::string> arguments) {
    // The first element stands for the program's name, as argv[0] does; the vector is taken by
    // value, so the caller's cases stay as written.
    arguments.insert(arguments.begin(), "lumora-harvest");
    return parseCommandLine(arguments);
}

TEST(HarvestCommandLine, TakesTheKindInEitherLanguageAndTheBatchEditionsDefaults) {
    const struct {
        std::vector<std::string> arguments;
        CategoryKind kind;
        bool overwrite;
    } cases[] = {
        {{"-c", "1"}, CategoryKind::finished, true},
        {{"-k", "finished", "-c", "1"}, CategoryKind::finished, true},
        {{"--kind", "完本", "-c", "1"}, CategoryKind::finished, true},
        {{"--kind", "ongoing", "-c", "1", "--no-overwrite"}, CategoryKind::ongoing, false},
        {{"--kind=连载中", "-c", "1", "--overwrite"}, CategoryKind::ongoing, true},
    };
    // Every case has at least two arguments, so c.arguments[1] is always there to label a failure;
    // the ASSERT stops the test before options is read when parsing failed.
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.options) << c.arguments[1] << parsed.error;
        EXPECT_EQ(parsed.options->kind, c.kind) << c.arguments[1];
        EXPECT_EQ(parsed.options->overwrite, c.overwrite) << c.arguments[1];
    }
    // No kind is given here, so kindGiven stays false, and the category is named in Chinese, not
    // by number.
    const ParsedCommandLine defaults = parse({"-c", "玄幻小说"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->pages, 1);
    EXPECT_EQ(defaults.options->responseDelay, kDefaultResponseDelay);
    EXPECT_EQ(defaults.options->transfers, kDefaultMaxTransfers);
    EXPECT_FALSE(defaults.options->kindGiven);
}

// What is left of a message without the option names, the values the user gave and the
// program's name: words of the program's own, which must be Chinese.
std::string ownWords(std::string text, const std::vector<std::string>& arguments) {
    // Every occurrence of each argument is erased, not just the first; the empty check matters
    // because find("") matches at once and erasing nothing would loop for ever.
    for (const std::string& given : arguments) {
        for (size_t at; !given.empty() && (at = text.find(given)) != std::string::npos;)
            text.erase(at, given.size());
    }
    // Strips the program's name, every word that looks like an option, and the two English kind
    // names a message may repeat back to the user.
    static const std::regex names("lumora-harvest|--?[a-z][a-z-]*|finished|ongoing");
    return std::regex_replace(text, names, "");
}

TEST(HarvestCommandLine, WrongUsageEndsWithStatusTwoAndSaysWhyInChinese) {
    const struct {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{}, "缺少 --category"},
        {{"-c", "1", "--kind", "bogus"}, "不是“bogus”"},
        {{"-c", "1", "--pages", "0"}, "--pages: 0 超出范围（1 到 1000000）"},
        {{"-c", "1", "--pages", "two"}, "--pages: “two”不是整数"},
        {{"-c", "1", "--pages", "99999999999999999999"}, "超出范围"},
        {{"-c", "1", "--transfers", "4x"}, "“4x”不是整数"},
        {{"-c", "1", "--delay", "1.5"}, "“1.5”不是整数"},
        {{"-c", "1", "--transfers", "65"}, "--transfers: 65 超出范围"},
        {{"-c", "1", "--delay", "-1"}, "--delay: -1 超出范围"},
        {{"-c", "1", "--unknown"}, "多余的参数：--unknown"},
        {{"-c", "1", "stray"}, "多余的参数：stray"},
        {{"-c", "1", "--pages"}, "选项 --pages 缺少值"},
        {{"-c", "1", "--site", "a b"}, "不是主机地址：a b"},
        {{"-c", "1", "-q", "-v"}, "不能同时使用"},
        {{"-c", "1", "--verbose", "--quiet"}, "不能同时使用"},
    };
    // Two or more Latin letters in a row count as an English word; a single letter left over, such
    // as from a unit or index, is allowed.
    static const std::regex english("[A-Za-z]{2,}");
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.options) << c.said;
        EXPECT_EQ(parsed.exitStatus, kExitUsage) << c.said;
        // Only a substring is required, so the cases give the part of each message that matters
        // and the rest may change.
        EXPECT_NE(parsed.error.find(c.said), std::string::npos) << parsed.error;
        EXPECT_NE(parsed.error.find("运行 lumora-harvest --help 查看全部选项。"), std::string::npos)
            << parsed.error;
        EXPECT_FALSE(std::regex_search(ownWords(parsed.error, c.arguments), english))
            << parsed.error;
        // Even a wrong command line asks for no JSON summary unless --json was among its
        // arguments.
        EXPECT_FALSE(parsed.json) << c.said;
    }
    // --json asks for the summary object even when the rest is wrong; a value "--json" does not.
    EXPECT_TRUE(parse({"--json", "--pages", "x"}).json);
    EXPECT_FALSE(parse({"-c", "1", "--", "--json"}).json);
}

TEST(HarvestCommandLine, TakesHowMuchToSayAndJson) {
    const struct {
        std::vector<std::string> arguments;
        Verbosity verbosity;
        bool json;
    } cases[] = {
        {{"-c", "1"}, Verbosity::normal, false},
        {{"-c", "1", "-q"}, Verbosity::quiet, false},
        {{"-c", "1", "--quiet", "--json"}, Verbosity::quiet, true},
        {{"-c", "1", "-v"}, Verbosity::verbose, false},
        {{"--verbose", "-c", "1", "--json"}, Verbosity::verbose, true},
        {{"-c", "1", "--json"}, Verbosity::normal, true},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.options) << c.arguments.back() << parsed.error;
        EXPECT_EQ(parsed.options->verbosity, c.verbosity) << c.arguments.back();
        EXPECT_EQ(parsed.options->json, c.json) << c.arguments.back();
    }
}

TEST(JsonText, EscapesQuoteBackslashAndControlCharactersAndKeepsUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"", "\"\""},
        {"长生诀", "\"长生诀\""},
        {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
        {"\r\n\t\b\f", "\"\\r\\n\\t\\b\\f\""},
        {std::string("x\0\x01\x1f\x7f", 5), "\"x\\u0000\\u0001\\u001f\\u007f\""},
        // A GBK title whose trail byte is a backslash is one character once decoded.
        {gbkToUtf8Lenient(gbk("乗").bytes()), "\"乗\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonString(c.text), c.json) << c.json;
}

TEST(HarvestCommandLine, HelpDocumentsEveryExitStatus) {
    const ParsedCommandLine parsed = parse({"--help"});
    EXPECT_FALSE(parsed.options);
    // Help is not an error: there are no options to run with, and the exit status is that of a
    // successful run.
    EXPECT_EQ(parsed.exitStatus, kExitStored);
    for (const int status : {kExitStored, kExitUsage, kExitSomeFailed, kExitSiteUnreachable,
                             kExitNoLibrary, kExitCacheUnwritable, kExitNotExported,
                             kExitBrokenArchives, kExitInterrupted, kExitTerminated}) {
        // Each status must begin an indented line of the help, such as "\n  2 " for the usage
        // error, so a number merely found inside a sentence does not count.
        EXPECT_NE(parsed.output.find("\n  " + std::to_string(status) + " "), std::string::npos)
            << status;
    }
    // In the program's one language, the parser's own words included.
    for (const char* english : {"Usage", "OPTIONS", "Options", "Print this", "Display program",
                                "Excludes", "default", "Exit status", "Example"})
        EXPECT_EQ(parsed.output.find(english), std::string::npos) << english;
    for (const char* chinese : {"用法: lumora-harvest [选项]", "显示本帮助并结束", "退出状态:"})
        EXPECT_NE(parsed.output.find(chinese), std::string::npos) << chinese;
    // The list needs no category.
    const ParsedCommandLine list = parse({"--list-categories", "-k", "ongoing"});
    ASSERT_TRUE(list.options);
    EXPECT_TRUE(list.options->listCategories);
    EXPECT_TRUE(list.options->kindGiven);
    // Nor does the check.
    const ParsedCommandLine check = parse({"--check"});
    ASSERT_TRUE(check.options);
    EXPECT_TRUE(check.options->check);
}

TEST(HarvestCommandLine, VersionIsTheProgramsNameAndTheBuildsVersion) {
    const ParsedCommandLine parsed = parse({"--version"});
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitStatus, kExitStored);
    // The whole output is compared, newline included, so any other text on standard output fails
    // it.
    EXPECT_EQ(parsed.output, "lumora-harvest 1.1.9.0\n");
}

TEST(CategoryChoice, ByDisplayNameOrByTheNumberTheListShows) {
    // The counts come from the profile's own tables, so the boundary cases follow them however
    // many categories there are.
    const SiteProfile profile;
    const int finished = static_cast<int>(profile.categories(CategoryKind::finished).size());
    const int ongoing = static_cast<int>(profile.categories(CategoryKind::ongoing).size());
    const std::string lastOngoing =
        gbkToUtf8Lenient(profile.categories(CategoryKind::ongoing).back().name.bytes());
    const struct {
        CategoryKind kind;
        std::string text;
        std::optional<int> index;
    } cases[] = {
        {CategoryKind::finished, "玄幻小说", 0},
        {CategoryKind::finished, "1", 0},
        {CategoryKind::finished, std::to_string(finished), finished - 1},
        {CategoryKind::finished, std::to_string(finished + 1), std::nullopt},
        {CategoryKind::finished, "0", std::nullopt},
        {CategoryKind::finished, "01", 0},
        {CategoryKind::ongoing, lastOngoing, ongoing - 1},
        {CategoryKind::ongoing, std::to_string(ongoing + 1), std::nullopt},
        // A name of the other kind's table only, and no name at all.
        {CategoryKind::ongoing, "玄幻小说", std::nullopt},
        {CategoryKind::finished, "", std::nullopt},
        {CategoryKind::finished, "\xff", std::nullopt},
    };
    // Numbers count from 1: "1" and "01" choose index 0, while "0" and one past the last number
    // choose nothing; a name valid only in the other kind's table is refused too.
    for (const auto& c : cases)
        EXPECT_EQ(resolveCategory(profile, c.kind, c.text), c.index) << c.text;

    // Every number the list prints chooses the name printed beside it.
    const std::string list = categoryList(profile, CategoryKind::finished);
    for (int i = 0; i < finished; ++i) {
        const std::string name =
            gbkToUtf8Lenient(profile.categories(CategoryKind::finished)[i].name.bytes());
        // For i = 0 the list must hold " 1  " followed by the first name and a newline: one space,
        // the number, two spaces, the name.
        EXPECT_NE(list.find(" " + std::to_string(i + 1) + "  " + name + "\n"), std::string::npos)
            << name;
    }
    // Listing with no kind must begin with the finished list itself, so the finished table comes
    // first.
    EXPECT_EQ(categoryList(profile, std::nullopt).find(list), 0u);
}

TEST(ProgressBar, FitsTheTerminalWidthCountingChineseCharactersAsTwoColumns) {
    // "[" + 24 + "] 3/10 " is 32 columns; 40 leaves 7 for the title before the last column, and
    // a character that would straddle the edge is left out whole.
    EXPECT_EQ(TerminalView::barLine(3, 10, "采集 长生诀", 40),
              "[#######.................] 3/10 采集 长");
    // "ab" takes 2 columns where "采集" takes 4, so with 41 columns the title has 8: "ab 长生" fills
    // 7, and 诀 would need 2 more, so it is dropped and one column stays empty.
    EXPECT_EQ(TerminalView::barLine(3, 10, "ab 长生诀", 41),
              "[#######.................] 3/10 ab 长生");
    // The bar is 24 columns wide; 3/10 gives 7 marks because 24 × 3 / 10 = 7.2 is rounded down,
    // and 10/10 fills all 24.
    EXPECT_EQ(TerminalView::barLine(10, 10, "x", 80), "[########################] 10/10 x");
    // With no novels there are no marks and no division by zero; the 32 columns of bar and count
    // already exceed 10, so the title is left out entirely but the bar is kept whole.
    EXPECT_EQ(TerminalView::barLine(0, 0, "x", 10), "[........................] 0/0 ");
}

// A line redrawn in place: with escape sequences the rest of the line is erased; a terminal
// without them (TERM=dumb) gets spaces over what is left of a longer line, and no escape.
TEST(ProgressBar, RedrawsInPlaceWithEscapesOnlyWhereTheTerminalTakesThem) {
    const struct {
        int shown;
        std::string line;
        bool escapes;
        std::string bytes;
    } cases[] = {
        {0, "abc", true, "\rabc\033[K"}, {9, "", true, "\r\033[K"},
        {0, "abc", false, "\rabc"},      {5, "abc", false, "\rabc  \rabc"},
        {3, "abc", false, "\rabc"},      {6, "长", false, "\r长    \r长"},
        {3, "", false, "\r   \r"},
    };
    for (const auto& c : cases) {
        // shown is passed in and out: it holds the columns the previous line took and comes back
        // as the new line's width.
        int shown = c.shown;
        EXPECT_EQ(TerminalView::redrawnLine(c.line, shown, c.escapes), c.bytes) << c.line;
        // "长" is 3 bytes of UTF-8 but 2 columns, so the width is not the byte count there; for
        // ASCII lines both agree.
        EXPECT_EQ(shown, c.line == "长" ? 2 : static_cast<int>(c.line.size())) << c.line;
    }

    // The old value is kept so the process and later tests see TERM as it was before this test.
    const char* before = std::getenv("TERM");
    const std::string saved = before ? before : "";
    const struct {
        const char* term;
        bool escapes;
    } terms[] = {{"xterm-256color", true}, {"linux", true}, {"dumb", false}, {"", false}};
    for (const auto& t : terms) {
        setTerm(t.term);
        EXPECT_EQ(TerminalView::terminalTakesEscapes(), t.escapes) << t.term;
    }
    // With TERM unset, escapes are assumed not to work, as for dumb.
    setTerm(nullptr);
    EXPECT_FALSE(TerminalView::terminalTakesEscapes());
    // When TERM was unset at the start, it is left unset.
    if (before)
        setTerm(saved.c_str());
}

// The summary object: found is never below what the counters hold, and a run that ended for a
// reason of its own names it.
TEST(JsonText, SummaryCountsTheNovelsFoundAndNamesAnEarlyEnd) {
    HarvestCounters counters;
    counters.collectedCount = 2;
    counters.presentCount = 1;
    // found is given as 19 and printed as 19 because it is above the 3 novels the counters hold.
    EXPECT_EQ(summaryJson(counters, 19, true, 130),
              "{\"type\":\"summary\",\"found\":19,\"present\":1,\"stored\":2,\"failed\":0,"
              "\"interrupted\":true,\"exit\":130}\n");
    // Given 0, found is raised to collected plus present, 2 + 1 = 3.
    EXPECT_NE(summaryJson(counters, 0, false, 0).find(",\"found\":3,"), std::string::npos);
    // The error text is escaped like any JSON string: its ASCII quote gets a backslash, the
    // Chinese quotes do not.
    EXPECT_EQ(summaryJson({}, 0, false, 5, "无法使用文件夹“a\"b”"),
              "{\"type\":\"summary\",\"found\":0,\"present\":0,\"stored\":0,\"failed\":0,"
              "\"interrupted\":false,\"exit\":5,\"error\":\"无法使用文件夹“a\\\"b”\"}\n");
    EXPECT_EQ(checkSummaryJson(13, 1, 8),
              "{\"type\":\"summary\",\"checked\":13,\"broken\":1,\"exit\":8}\n");
    // The path goes out as its bytes, while the GBK reason is converted to UTF-8 first.
    EXPECT_EQ(brokenArchiveJson(ByteText("/a/b.rar"), gbk("压缩文件不完整")),
              "{\"type\":\"archive\",\"archive\":\"/a/b.rar\",\"reason\":\"压缩文件不完整\"}\n");
}

}  // namespace
}  // namespace lumora
