#include "platform/archive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "platform/files.h"
#include "tests/support/crafted_archives.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/rar_writer.h"

namespace lumora {
namespace {

using demo::RarMember;
using demo::RarVersion;

const std::string kTitleUtf8 = "乗风破浪.txt";
const std::string kNoteUtf8 = "说明.txt";

ByteData novelText() {
    ByteData text;
    for (int chapter = 1; chapter <= 40; ++chapter)
        text +=
            gbk("第" + std::to_string(chapter) + "章 风起\r\n　　山路很长，雨一直下。\r\n").str();
    return text;
}

// Names as each version stores them: GBK bytes in RAR 4, UTF-8 in RAR 5.
std::vector<RarMember> members(RarVersion version) {
    auto name = [&](const std::string& utf8) {
        return version == RarVersion::rar4 ? gbk(utf8).str() : utf8;
    };
    return {{name(kTitleUtf8), novelText()}, {name(kNoteUtf8), gbk("本书来自演示站。").str()}};
}

struct Layout {
    size_t mainHeaderEnd;   // first byte after the archive header
    size_t firstDataStart;  // first byte of the first entry's data
    size_t secondHeader;    // first byte of the second entry's header
    size_t endHeader;       // first byte of the end-of-archive header
};

// Where the parts of the two-member archive lie, from the writer's own size rule.
Layout layoutOf(RarVersion version) {
    const auto m = members(version);
    const size_t signature = version == RarVersion::rar4 ? 7 : 8;
    const size_t mainHeader = version == RarVersion::rar4 ? 13 : 8;
    const size_t endHeader = version == RarVersion::rar4 ? 7 : 8;
    const size_t firstHeader =
        demo::storedRarOverhead(version, {m[0].name.size()}) - signature - mainHeader - endHeader;
    Layout layout{};
    layout.mainHeaderEnd = signature + mainHeader;
    layout.firstDataStart = layout.mainHeaderEnd + firstHeader;
    layout.secondHeader = layout.firstDataStart + m[0].data.size();
    layout.endHeader = demo::writeStoredRar(version, m).size() - endHeader;
    return layout;
}

class WholeArchive : public ::testing::TestWithParam<RarVersion> {};

TEST_P(WholeArchive, ReadsEveryEntryWithBothNameFormsAndSizes) {
    const auto m = members(GetParam());
    const ByteData bytes = demo::writeStoredRar(GetParam(), m);
    const ArchiveReading reading = readArchive(bytes);
    ASSERT_EQ(reading.state, ArchiveState::whole) << reading.detail;
    EXPECT_TRUE(isWholeArchive(bytes));
    EXPECT_EQ(reading.format, GetParam() == RarVersion::rar4 ? "RAR" : "RAR5");
    ASSERT_EQ(reading.entries.size(), 2u);
    EXPECT_EQ(reading.entries[0].name, gbk(kTitleUtf8));
    EXPECT_EQ(reading.entries[0].utf8Name, kTitleUtf8);
    EXPECT_EQ(reading.entries[1].name, gbk(kNoteUtf8));
    EXPECT_EQ(reading.entries[1].utf8Name, kNoteUtf8);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(reading.entries[i].isFile);
        EXPECT_EQ(reading.entries[i].size, static_cast<std::int64_t>(m[i].data.size()));
        EXPECT_EQ(archiveEntryData(bytes, i), m[i].data);
    }
    EXPECT_EQ(archiveEntryData(bytes, 2), std::nullopt);
}

// One pass keeps the largest entry the caller wants: the text, not the short note; none when
// nothing is wanted.
TEST_P(WholeArchive, KeepsTheLargestWantedEntryInTheSamePass) {
    const auto m = members(GetParam());
    ASSERT_GT(m[0].data.size(), m[1].data.size());
    const ByteData bytes = demo::writeStoredRar(GetParam(), m);
    const ArchiveReading every = readArchive(bytes, [](const ArchiveEntry&) { return true; });
    ASSERT_TRUE(every.whole()) << every.detail;
    ASSERT_EQ(every.keptIndex, 0u);
    EXPECT_EQ(every.kept, m[0].data);
    const ArchiveReading note =
        readArchive(bytes, [](const ArchiveEntry& e) { return e.utf8Name == kNoteUtf8; });
    ASSERT_EQ(note.keptIndex, 1u);
    EXPECT_EQ(note.kept, m[1].data);
    const ArchiveReading none = readArchive(bytes, [](const ArchiveEntry&) { return false; });
    EXPECT_TRUE(none.whole());
    EXPECT_EQ(none.keptIndex, std::nullopt);
    EXPECT_TRUE(none.kept.empty());
}

TEST_P(WholeArchive, FromAFileAsFromMemory) {
    fixture::TemporaryDirectory dir;
    const ByteText path = dir.at("书库/乗风破浪.rar");
    ASSERT_TRUE(createDirectory(dir.at("书库")));
    ASSERT_TRUE(writeFile(path, demo::writeStoredRar(GetParam(), members(GetParam()))));
    const ArchiveReading reading = readArchiveFile(path);
    EXPECT_EQ(reading.state, ArchiveState::whole) << reading.detail;
    EXPECT_EQ(reading.entries.size(), 2u);
    EXPECT_EQ(readArchiveFile(dir.at("书库/没有.rar")).state, ArchiveState::missing);
}

TEST_P(WholeArchive, WithoutEntriesIsNotWhole) {
    EXPECT_EQ(readArchive(demo::writeStoredRar(GetParam(), {})).state, ArchiveState::noEntries);
}

// Cut points from the first byte to the last: none leaves a whole archive, except a RAR 4
// archive cut where its optional end block begins or between its entries (the format cannot
// tell such a cut from an archive of fewer entries).
TEST_P(WholeArchive, CutShortIsNeverWhole) {
    const RarVersion version = GetParam();
    const ByteData bytes = demo::writeStoredRar(version, members(version));
    const Layout at = layoutOf(version);
    const std::vector<size_t> cuts = {0,
                                      4,
                                      at.mainHeaderEnd - 3,
                                      at.mainHeaderEnd,
                                      at.mainHeaderEnd + 5,
                                      at.firstDataStart,
                                      at.firstDataStart + 1,
                                      (at.firstDataStart + at.secondHeader) / 2,
                                      at.secondHeader - 1,
                                      at.secondHeader,
                                      at.secondHeader + 3,
                                      at.endHeader - 1,
                                      at.endHeader,
                                      bytes.size() - 1};
    for (size_t cut : cuts) {
        const ArchiveReading reading = readArchive(std::string_view(bytes).substr(0, cut));
        const bool rar4Hole =
            version == RarVersion::rar4 && (cut == at.secondHeader || cut == at.endHeader);
        if (rar4Hole) {
            EXPECT_TRUE(reading.whole()) << "cut at " << cut;
            continue;
        }
        EXPECT_FALSE(reading.whole()) << "cut at " << cut;
        if (cut > at.mainHeaderEnd) {
            EXPECT_EQ(reading.state, ArchiveState::truncated)
                << "cut at " << cut << ": " << reading.detail;
        }
    }
    // The entry cut inside its data hands back nothing.
    const std::string_view cutInFirst = std::string_view(bytes).substr(0, at.firstDataStart + 10);
    EXPECT_EQ(archiveEntryData(cutInFirst, 0), std::nullopt);
}

TEST_P(WholeArchive, BrokenHeaderIsDamaged) {
    ByteData bytes = demo::writeStoredRar(GetParam(), members(GetParam()));
    const Layout at = layoutOf(GetParam());
    bytes[at.secondHeader + 20] ^= 0x55;  // inside the second file header, under its CRC
    const ArchiveReading reading = readArchive(bytes);
    EXPECT_EQ(reading.state, ArchiveState::damaged) << reading.detail;
    EXPECT_EQ(reading.entries.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothRarVersions, WholeArchive,
                         ::testing::Values(RarVersion::rar4, RarVersion::rar5),
                         [](const auto& info) {
                             return info.param == RarVersion::rar4 ? "Rar4" : "Rar5";
                         });

TEST(Archive, Rar4WithoutEndBlockIsWholeRar5IsNot) {
    EXPECT_TRUE(
        readArchive(demo::writeStoredRar(RarVersion::rar4, members(RarVersion::rar4), false))
            .whole());
    EXPECT_EQ(
        readArchive(demo::writeStoredRar(RarVersion::rar5, members(RarVersion::rar5), false)).state,
        ArchiveState::truncated);
}

TEST(Archive, WhatIsNoArchive) {
    ByteData signatureThenNoise("Rar!\x1A\x07\x00", 7);
    for (int i = 0; i < 4000; ++i)
        signatureThenNoise.push_back(static_cast<char>((i * 7919) >> 3));
    const ByteData html = "<!DOCTYPE html><html><head><title>404</title></head><body>" +
                          ByteData(3000, ' ') + "</body></html>";
    struct Case {
        const char* what;
        ByteData bytes;
        ArchiveState state;
    };
    const std::vector<Case> cases = {
        {"empty", ByteData(), ArchiveState::notAnArchive},
        {"html page", html, ArchiveState::notAnArchive},
        {"text", novelText(), ArchiveState::notAnArchive},
        {"signature then noise", signatureThenNoise, ArchiveState::damaged},
    };
    for (const Case& c : cases) {
        const ArchiveReading reading = readArchive(c.bytes);
        EXPECT_EQ(reading.state, c.state) << c.what << ": " << reading.detail;
        EXPECT_FALSE(archiveStateText(reading.state).empty()) << c.what;
    }
    fixture::TemporaryDirectory dir;
    ASSERT_TRUE(writeFile(dir.at("empty.rar"), ByteData()));
    EXPECT_EQ(readArchiveFile(dir.at("empty.rar")).state, ArchiveState::notAnArchive);
}

// Archives that expand far beyond what they weigh stop at the bounds, quickly and without
// holding what they expand to: each is not whole, with the reason said.
TEST(ArchiveBounds, BombsAndCrowdsAreTooLarge) {
    const ByteData bomb = fixture::bzip2Bomb(96);
    const ByteData bombs = fixture::craftedArchive("bombs 16 16");
    const ByteData crowd = fixture::craftedArchive("entries 12000");
    ASSERT_LT(bomb.size(), 1000u);
    ASSERT_LT(bombs.size(), 4000u);
    ASSERT_FALSE(crowd.empty());
    // Limits under which each entry of `bombs` passes alone, so that only their sum breaks one.
    ArchiveLimits roomy;
    roomy.smallArchiveAllowance = roomy.totalBytes;
    struct Case {
        const char* what;
        const ByteData& bytes;
        ArchiveLimits limits;
        size_t entriesRead;  // entries reached before the bound, the breaking one included
    };
    const Case cases[] = {
        {"one 96 MiB bzip2 entry in 1 kB", bomb, ArchiveLimits(), 1},
        {"the same under roomy limits: the entry bound", bomb, roomy, 1},
        {"16 entries of 16 MiB: each alone too much for 2 kB", bombs, ArchiveLimits(), 1},
        {"16 entries of 16 MiB under roomy limits: the total", bombs, roomy, 9},
        {"12000 empty entries", crowd, ArchiveLimits(), 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        const ArchiveReading reading =
            readArchive(c.bytes, [](const ArchiveEntry&) { return true; }, c.limits);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(reading.state, ArchiveState::tooLarge) << reading.detail;
        EXPECT_FALSE(reading.whole());
        EXPECT_EQ(reading.entries.size(), c.entriesRead);
        EXPECT_LE(static_cast<std::int64_t>(reading.kept.size()), c.limits.entryBytes);
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_EQ(archiveStateText(reading.state), gbk("压缩文件解压后过大"));
    }
    EXPECT_FALSE(isWholeArchive(bomb));
    EXPECT_EQ(archiveEntryData(bomb, 0), std::nullopt);
    fixture::TemporaryDirectory dir;
    ASSERT_TRUE(writeFile(dir.at("bomb.rar"), bomb));
    EXPECT_EQ(readArchiveFile(dir.at("bomb.rar")).state, ArchiveState::tooLarge);
}

// A check that outlasts its time gives up, whatever the archive would have become.
TEST(ArchiveBounds, ACheckOverItsTimeIsTooSlow) {
    const ByteData bomb = fixture::bzip2Bomb(48);
    ArchiveLimits patient;
    patient.smallArchiveAllowance = patient.totalBytes;
    patient.milliseconds = 1;
    const ArchiveReading reading = readArchive(bomb, WantedEntry(), patient);
    EXPECT_EQ(reading.state, ArchiveState::tooSlow) << reading.detail;
    EXPECT_EQ(archiveStateText(reading.state), gbk("压缩文件检查超时"));
}

// The bounds leave a large novel alone: 12 MB of text in a stored RAR.
TEST(ArchiveBounds, ALargeNovelIsWhole) {
    ByteData text;
    while (text.size() < 12'000'000)
        text += novelText();
    const ByteData rar = demo::writeStoredRar(RarVersion::rar5, {{kTitleUtf8, text}});
    const ArchiveReading reading = readArchive(rar, [](const ArchiveEntry&) { return true; });
    ASSERT_TRUE(reading.whole()) << reading.detail;
    EXPECT_EQ(reading.kept, text);
}

// 7z needs seeking (its headers are at the end): a whole one reads with its text and UTF-8
// names; cut short it is never whole.
TEST(Archive, SevenZipMadeByBsdtar) {
    const ByteData text = novelText();
    const ByteData bytes = fixture::sevenZipOf(kTitleUtf8, text);
    ASSERT_FALSE(bytes.empty());
    const ArchiveReading reading = readArchive(bytes, [](const ArchiveEntry&) { return true; });
    ASSERT_EQ(reading.state, ArchiveState::whole) << reading.detail;
    EXPECT_EQ(reading.format, "7-Zip");
    ASSERT_EQ(reading.entries.size(), 1u);
    EXPECT_EQ(reading.entries[0].utf8Name, kTitleUtf8);
    EXPECT_EQ(reading.entries[0].name, gbk(kTitleUtf8));
    EXPECT_EQ(reading.kept, text);
    EXPECT_EQ(archiveEntryData(bytes, 0), text);
    fixture::TemporaryDirectory dir;
    ASSERT_TRUE(writeFile(dir.at("乗风破浪.rar"), bytes));
    EXPECT_TRUE(readArchiveFile(dir.at("乗风破浪.rar")).whole());
    for (size_t cut : {size_t(40), bytes.size() / 2, bytes.size() - 1}) {
        const ArchiveReading cutShort = readArchive(std::string_view(bytes).substr(0, cut));
        EXPECT_FALSE(cutShort.whole()) << "cut at " << cut;
        EXPECT_NE(cutShort.state, ArchiveState::notAnArchive) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace lumora
