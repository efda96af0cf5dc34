/*
 * Runs the command named by LUMORA_CUT on listing pages built by the fixture and checks its
 * tab-separated output. runCut writes the page to a temporary file, runs the command with --kind,
 * gathers standard output line by line and expects exit status 0, and fields splits one line on
 * tabs. The tests cover one line per record with its seven fields and the escapes for control
 * bytes and backslashes. They also cover hex output for bytes that are not part of a GBK
 * character, the usage text and the refusal of bad arguments.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "core/site_profile.h"
#include "tests/support/listing_page_fixture.h"

namespace lumora {
namespace {

// The file name carries the run's random seed and the kind. Lines come back without their newline,
// and if popen fails the list is empty, so the caller's size assertion fails.
std::vector<std::string> runCut(const ByteText& page, const char* kind) {
    const auto path =
        std::filesystem::temp_directory_path() /
        ("lumora-cut-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         std::string(kind) + ".html");
    // Written in binary mode so the page bytes reach the tool unchanged.
    std::ofstream(path, std::ios::binary) << page.str();
    const std::string command = std::string(LUMORA_CUT) + " " + path.string() + " --kind " + kind;
    std::vector<std::string> lines;
    if (FILE* out = popen(command.c_str(), "r")) {
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, out)) > 0)
            text.append(buffer, n);
        // pclose gives the child's wait status; zero means it exited normally with status 0.
        EXPECT_EQ(pclose(out), 0);
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
    }
    std::filesystem::remove(path);
    return lines;
}

// getline with a tab separator drops an empty last field, so a line ending in a tab gets it back:
// "a\t" gives {"a", ""}.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');)
        out.push_back(field);
    if (!line.empty() && line.back() == '\t')
        out.push_back("");
    return out;
}

// Seven novels give seven lines plus the empty record's line, and 25 are cut to 20 lines.
TEST(LumoraCut, PrintsOneLinePerRecord) {
    const SiteProfile profile;
    struct Case {
        CategoryKind kind;
        const char* kindName;
        int novels;
        size_t lines;
    };
    const Case cases[] = {{CategoryKind::finished, "finished", 7, 8},
                          {CategoryKind::finished, "finished", 25, 20},
                          {CategoryKind::ongoing, "ongoing", 7, 8}};
    for (const auto& c : cases) {
        const auto novels = fixture::sampleNovels(c.novels);
        const auto lines = runCut(fixture::listingPage(profile, c.kind, novels), c.kindName);
        ASSERT_EQ(lines.size(), c.lines) << c.novels;
        const auto first = fields(lines[0]);
        // The fields are stem, title, author, synopsis, cover URL, one field left unchecked, and
        // archive URL.
        ASSERT_EQ(first.size(), 7u);
        EXPECT_EQ(first[0], novels[0].stem);
        EXPECT_EQ(first[1], novels[0].title.str());
        EXPECT_EQ(first[2], novels[0].author.str());
        EXPECT_EQ(first[3], novels[0].synopsis.str());
        EXPECT_EQ(first[4], profile.coverUrl(ByteText(novels[0].coverPath)).str());
        EXPECT_EQ(first[6], profile.archiveUrl(ByteText(novels[0].stem)).str());
        // When the list ran out, the last line is the empty record, with an empty title.
        if (lines.size() > novels.size()) {
            EXPECT_EQ(fields(lines.back())[1], "");
        }
    }
}

TEST(LumoraCut, EscapesControlBytesAndBackslashes) {
    const SiteProfile profile;
    auto novels = fixture::sampleNovels(1);
    novels[0].title = gbk("乗风");  // 81 5C: a trail byte, not a backslash
    novels[0].synopsis = ByteText("a\tb\r\nc\\d");
    const auto lines =
        runCut(fixture::listingPage(profile, CategoryKind::finished, novels), "finished");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(fields(lines[0])[1], gbk("乗风").str());
    // Tab, CR, LF and backslash each become a backslash and a letter, while the title's trail byte
    // 5C stays as it is.
    EXPECT_EQ(fields(lines[0])[3], "a\\tb\\r\\nc\\\\d");
}

// A lead byte followed by a byte below 0x40, by 0x7F or by 0xFF is written as \xNN, and so is any
// FF byte. 0x7F and 0x80 standing alone pass through raw.
TEST(LumoraCut, EveryByteThatIsNoCharacterIsWrittenInHex) {
    const SiteProfile profile;
    struct Case {
        std::string synopsis;
        std::string printed;
    };
    const std::vector<Case> cases = {
        // A lone lead byte and an escaped tab: no longer 81 5C 74, which reads as 乗 and "t".
        {"a\x81\tb", "a\\x81\\tb"},
        {"\x81\r\n", "\\x81\\r\\n"},
        {"\xFE\n.", "\\xFE\\n."},
        {"\x81\x81\t", "\x81\x81\\t"},  // a whole character, then the tab
        {"\x81\x7F\x81\t", "\\x81\x7F\\x81\\t"},
        {"\xFF\t\xFF\\", "\\xFF\\t\\xFF\\\\"},
        {"\x80\\", "\x80\\\\"},      // the euro sign, then a backslash
        {"\x81\\\t", "\x81\\\\t"},   // 乗 passes whole
        {"\xA1\xFF", "\\xA1\\xFF"},  // FF is no trail byte
    };
    // There is one novel per case, so line i carries case i.
    auto novels = fixture::sampleNovels(static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        novels[i].synopsis = ByteText(cases[i].synopsis);
    const auto lines =
        runCut(fixture::listingPage(profile, CategoryKind::finished, novels), "finished");
    ASSERT_EQ(lines.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto record = fields(lines[i]);
        ASSERT_EQ(record.size(), 7u) << i;
        EXPECT_EQ(record[0], novels[i].stem) << i;
        EXPECT_EQ(record[3], cases[i].printed) << i;
        // Every lead byte of the line starts a whole character.
        const std::string& line = lines[i];
        // Reads the printed line as GBK. A byte from 0x81 up must not be FF and must be followed
        // by a trail byte of at least 0x40 other than 0x7F and 0xFF, and the pair is skipped. This
        // holds only if every lone lead byte was turned into hex.
        for (size_t at = 0; at < line.size(); ++at) {
            const auto byte = static_cast<unsigned char>(line[at]);
            if (byte < 0x81)
                continue;
            ASSERT_LT(at + 1, line.size()) << i;
            const auto trail = static_cast<unsigned char>(line[++at]);
            EXPECT_TRUE(byte != 0xFF && trail >= 0x40 && trail != 0x7F && trail != 0xFF) << i;
        }
    }
}

// Runs with no arguments, with stderr merged into the pipe. The tool must exit non-zero after a
// usage text that names the \xNN form and breaks the line inside "not part of a character".
TEST(LumoraCut, UsageTextSaysHowBytesAreWritten) {
    const std::string command = std::string(LUMORA_CUT) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[512];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    EXPECT_NE(::pclose(pipe), 0);
    EXPECT_NE(text.find("\\xNN"), std::string::npos) << text;
    EXPECT_NE(text.find("not\npart of a character"), std::string::npos) << text;
}

// An unknown --kind and a file that does not exist must each give a non-zero status; stderr is
// discarded.
TEST(LumoraCut, RefusesBadArguments) {
    EXPECT_NE(std::system((std::string(LUMORA_CUT) + " x.html --kind other 2>/dev/null").c_str()),
              0);
    EXPECT_NE(std::system(
                  (std::string(LUMORA_CUT) + " /nonexistent --kind finished 2>/dev/null").c_str()),
              0);
}

}  // namespace
}  // namespace lumora
