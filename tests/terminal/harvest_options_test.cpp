#include <gtest/gtest.h>

#include "core/gbk.h"
#include "terminal/harvest_options.h"
#include "terminal/terminal_view.h"

namespace lumora {
namespace {

ParsedCommandLine parse(std::vector<std::string> arguments) {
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
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.options) << c.arguments[1] << parsed.error;
        EXPECT_EQ(parsed.options->kind, c.kind) << c.arguments[1];
        EXPECT_EQ(parsed.options->overwrite, c.overwrite) << c.arguments[1];
    }
    const ParsedCommandLine defaults = parse({"-c", "玄幻小说"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->pages, 1);
    EXPECT_EQ(defaults.options->responseDelay, kDefaultResponseDelay);
    EXPECT_EQ(defaults.options->transfers, kDefaultMaxTransfers);
    EXPECT_FALSE(defaults.options->kindGiven);
}

TEST(HarvestCommandLine, WrongUsageEndsWithStatusTwoAndSaysWhy) {
    const struct {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{}, "--category"},
        {{"-c", "1", "--kind", "bogus"}, "bogus"},
        {{"-c", "1", "--pages", "0"}, "--pages"},
        {{"-c", "1", "--pages", "two"}, "--pages"},
        {{"-c", "1", "--pages", "abc"}, "abc is not a number"},
        {{"-c", "1", "--transfers", "4x"}, "4x is not a number"},
        {{"-c", "1", "--delay", "1.5"}, "1.5 is not a number"},
        {{"-c", "1", "--transfers", "65"}, "--transfers"},
        {{"-c", "1", "--delay", "-1"}, "--delay"},
        {{"-c", "1", "--unknown"}, "--unknown"},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.options) << c.said;
        EXPECT_EQ(parsed.exitStatus, kExitUsage) << c.said;
        EXPECT_NE(parsed.error.find(c.said), std::string::npos) << parsed.error;
    }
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
    // Quiet and verbose at once is a wrong command line.
    for (const auto& arguments :
         {std::vector<std::string>{"-c", "1", "-q", "-v"}, {"-c", "1", "--verbose", "--quiet"}}) {
        const ParsedCommandLine parsed = parse(arguments);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exitStatus, kExitUsage);
        EXPECT_NE(parsed.error.find("exclude"), std::string::npos) << parsed.error;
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
    EXPECT_EQ(parsed.exitStatus, kExitStored);
    for (const int status : {kExitStored, kExitUsage, kExitSomeFailed, kExitSiteUnreachable,
                             kExitNoLibrary, kExitCacheUnwritable, kExitNotExported,
                             kExitBrokenArchives, kExitInterrupted, kExitTerminated}) {
        EXPECT_NE(parsed.output.find("\n  " + std::to_string(status) + " "), std::string::npos)
            << status;
    }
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
    EXPECT_EQ(parsed.output, "lumora-harvest 1.1.9.0\n");
}

TEST(CategoryChoice, ByDisplayNameOrByTheNumberTheListShows) {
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
    for (const auto& c : cases)
        EXPECT_EQ(resolveCategory(profile, c.kind, c.text), c.index) << c.text;

    // Every number the list prints chooses the name printed beside it.
    const std::string list = categoryList(profile, CategoryKind::finished);
    for (int i = 0; i < finished; ++i) {
        const std::string name =
            gbkToUtf8Lenient(profile.categories(CategoryKind::finished)[i].name.bytes());
        EXPECT_NE(list.find(" " + std::to_string(i + 1) + "  " + name + "\n"), std::string::npos)
            << name;
    }
    EXPECT_EQ(categoryList(profile, std::nullopt).find(list), 0u);
}

TEST(ProgressBar, FitsTheTerminalWidthCountingChineseCharactersAsTwoColumns) {
    // "[" + 24 + "] 3/10 " is 32 columns; 40 leaves 7 for the title before the last column, and
    // a character that would straddle the edge is left out whole.
    EXPECT_EQ(TerminalView::barLine(3, 10, "采集 长生诀", 40),
              "[#######.................] 3/10 采集 长");
    EXPECT_EQ(TerminalView::barLine(3, 10, "ab 长生诀", 41),
              "[#######.................] 3/10 ab 长生");
    EXPECT_EQ(TerminalView::barLine(10, 10, "x", 80), "[########################] 10/10 x");
    EXPECT_EQ(TerminalView::barLine(0, 0, "x", 10), "[........................] 0/0 ");
}

}  // namespace
}  // namespace lumora
