// The reading position kept beside a novel's records, written whole or not at all.

#include "library/reading_position.h"

#include <gtest/gtest.h>

#include "core/gbk.h"
#include "platform/files.h"
#include "tests/support/temporary_directory.h"

namespace lumora {
namespace {

TEST(ReadingPosition, IsKeptBesideTheRecordsAndReadBack) {
    fixture::TemporaryDirectory dir;
    const LibraryLayout layout(gbk(dir.path()));
    const SiteProfile profile;
    for (const ByteText& d : layout.setupDirectories(profile))
        (void)createDirectory(d);
    const ByteText category = profile.category(CategoryKind::finished, 0).name;
    const ByteText file =
        readingPositionFile(layout, CategoryKind::finished, category, gbk("风起"));
    EXPECT_EQ(file,
              joinPath(layout.recordDir(CategoryKind::finished, category), gbk("风起.阅读位置")));
    EXPECT_FALSE(loadReadingPosition(file));

    ASSERT_TRUE(saveReadingPosition(file, {3, 120, 16}));
    EXPECT_EQ(loadReadingPosition(file), (ReadingPosition{3, 120, 16}));
    ASSERT_TRUE(saveReadingPosition(file, {4, 0, 0}));
    EXPECT_EQ(loadReadingPosition(file), (ReadingPosition{4, 0, 0}));
    // The novel's own records are not touched.
    EXPECT_EQ(fileSize(layout.novelRecord(CategoryKind::finished, category, gbk("风起"))), -1);

    // A crash before the rename leaves the position written before.
    {
        const auto crash = test_hooks::failRenames();
        EXPECT_FALSE(saveReadingPosition(file, {9, 9, 9}));
    }
    EXPECT_EQ(loadReadingPosition(file), (ReadingPosition{4, 0, 0}));

    // A title that names no file keeps no position.
    EXPECT_TRUE(readingPositionFile(layout, CategoryKind::finished, category, gbk("CON")).empty());
    // One with a separator keeps it beside the records, under the full-width form.
    EXPECT_EQ(readingPositionFile(layout, CategoryKind::finished, category, gbk("a/b")),
              joinPath(layout.recordDir(CategoryKind::finished, category), gbk("a／b.阅读位置")));
    EXPECT_FALSE(saveReadingPosition(ByteText(), {1, 1, 1}));
}

TEST(ReadingPosition, AFileThatDoesNotReadAsAPositionGivesNone) {
    fixture::TemporaryDirectory dir;
    for (const char* content : {"", "[阅读位置]\r\n章=x\r\n行=1\r\n", "[阅读位置]\r\n章=1\r\n",
                                "[阅读位置]\r\n章=-2\r\n行=1\r\n"}) {
        ASSERT_TRUE(writeFile(dir.at("p"), gbk(content).str()));
        EXPECT_FALSE(loadReadingPosition(dir.at("p"))) << content;
    }
}

}  // namespace
}  // namespace lumora
