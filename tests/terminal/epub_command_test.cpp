// lumora-harvest --export-epub as a process over a library the test builds with real RAR
// archives: the default and the given output, --kind and --category, a title not in the
// library and an archive that is not whole.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "terminal/harvest_options.h"
#include "tests/library/epubcheck_run.h"
#include "tests/support/temporary_directory.h"
#include "tests/terminal/child_program.h"
#include "tools/demo-site/rar_writer.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Building the path from u8string makes the bytes be read as UTF-8, so Chinese names work even
// where a narrow string would be read in another encoding.
fs::path utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The text is GBK: a "作品相关" section and then `chapters` numbered chapters, stored uncompressed in
// RAR 5 as 书.txt. The tests expect the export to report one chapter more than `chapters`: 4 for 3
// and 6 for 5.
ByteData archiveOfChapters(int chapters) {
    std::string text = "作品相关\r\n";
    for (int i = 1; i <= chapters; ++i)
        text += "第" + std::to_string(i) + "章 标题" + std::to_string(i) + "\r\n　　正文。\r\n";
    return demo::writeStoredRar(demo::RarVersion::rar5, {{"书.txt", gbk(text).str()}});
}

class EpubCommand : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        ASSERT_TRUE(createDirectory(temp_.at("library")));
        // The directories may already exist, and that also counts as set up.
        for (const ByteText& d : layout_.setupDirectories(profile_))
            ASSERT_TRUE(createDirectory(d) || fileExists(d));
    }

    // A title is in the library only when three things are in place: the archive in its category
    // folder, a novel record with an author, and an index entry that maps the title to the archive
    // path.
    void store(CategoryKind kind, int categoryIndex, const char* title, const ByteData& archive) {
        const ByteText category = profile_.category(kind, categoryIndex).name;
        const ByteText path = layout_.archive(kind, category, gbk(title));
        ASSERT_TRUE(writeFile(path, archive));
        ASSERT_TRUE(iniWrite(layout_.novelRecord(kind, category, gbk(title)), gbk(title),
                             LibraryLayout::authorKey(), gbk("某人")));
        ASSERT_TRUE(
            iniWrite(layout_.libraryIndex(), LibraryLayout::indexSection(), gbk(title), path));
    }

    // Runs lumora-harvest in the folder `workingDirectory` and waits for its end.
    int run(std::vector<std::string> arguments, const std::string& workingDirectory) {
        // The child always gets the test's library, and XDG_DATA_HOME points into the temporary
        // directory so that its data files stay there too.
        arguments.insert(arguments.end(), {"--library", temp_.native("library")});
        const fs::path before = fs::current_path();
        // The child inherits the working directory at spawn, so the directory is set only around
        // the start and then restored. A relative --output such as out/b.epub is resolved against
        // it.
        fs::current_path(utf8Path(workingDirectory));
        fixture::ChildProgram child(LUMORA_HARVEST, arguments, temp_.native("run"),
                                    {{"XDG_DATA_HOME", temp_.native("data")}});
        fs::current_path(before);
        const auto status = child.wait(120s);
        output_ = child.output();
        errors_ = child.errors();
        // If the child still runs after 120 s, this gives -1, and the ChildProgram destructor
        // kills it.
        return status.value_or(-1);
    }

    fixture::TemporaryDirectory temp_;
    LibraryLayout layout_{temp_.at("library")};
    SiteProfile profile_;
    std::string output_, errors_;
};

TEST_F(EpubCommand, WritesTheBookBesideTheUserOrWhereToldAndKindAndCategoryNarrow) {
    // Both entries share one title, so only --kind or --category decides which book is exported:
    // the finished one has 3 chapters and the ongoing one 5.
    store(CategoryKind::finished, 0, "同名", archiveOfChapters(3));
    store(CategoryKind::ongoing, 1, "同名", archiveOfChapters(5));

    ASSERT_EQ(run({"--export-epub", "同名", "--kind", "完本"}, temp_.path()), kExitStored)
        << errors_;
    EXPECT_NE(output_.find("《同名》（4 章）"), std::string::npos) << output_;
    // Without --output, the book is written to the working directory as the title plus ".epub".
    ASSERT_TRUE(fs::exists(utf8Path(temp_.native("同名.epub"))));
    EXPECT_TRUE(fixture::passesEpubcheck(temp_.native("同名.epub")));

    const std::string ongoing =
        gbkToUtf8Lenient(profile_.category(CategoryKind::ongoing, 1).name.bytes());
    // The out folder is not created for the user, so the first run fails and the same run succeeds
    // once the folder exists.
    ASSERT_EQ(run({"--export-epub", "同名", "--category", ongoing, "--output", "out/b.epub"},
                  temp_.path() + "/library"),
              kExitNotExported)
        << "a folder that does not exist";
    fs::create_directory(utf8Path(temp_.native("library/out")));
    ASSERT_EQ(run({"--export-epub", "同名", "--category", ongoing, "--output", "out/b.epub"},
                  temp_.path() + "/library"),
              kExitStored)
        << errors_;
    EXPECT_NE(output_.find("（6 章）"), std::string::npos) << output_;
    EXPECT_TRUE(fixture::passesEpubcheck(temp_.native("library/out/b.epub")));
}

TEST_F(EpubCommand, ATitleNotInTheLibraryOrAnArchiveThatIsNotWholeWritesNothing) {
    const ByteData whole = archiveOfChapters(2);
    // Half of a whole archive is stored, so the archive is listed in the library but cut short.
    store(CategoryKind::finished, 2, "断了", whole.substr(0, whole.size() / 2));

    EXPECT_EQ(run({"--export-epub", "没有这本"}, temp_.path()), kExitNotExported);
    EXPECT_NE(errors_.find("中没有《没有这本》，没有写入任何文件。"), std::string::npos) << errors_;
    const std::string finished =
        gbkToUtf8Lenient(profile_.category(CategoryKind::finished, 0).name.bytes());
    EXPECT_EQ(run({"--export-epub", "没有这本", "--category", finished}, temp_.path()),
              kExitNotExported);
    EXPECT_NE(errors_.find("的所选类别中没有《没有这本》"), std::string::npos) << errors_;
    // A title that no GBK text can spell is in no library either.
    EXPECT_EQ(run({"--export-epub", "\xF0\x9F\x93\x96"}, temp_.path()), kExitNotExported);
    EXPECT_NE(errors_.find("书库中没有《\xF0\x9F\x93\x96》"), std::string::npos) << errors_;
    EXPECT_EQ(run({"--export-epub", "断了"}, temp_.path()), kExitNotExported);
    EXPECT_NE(errors_.find("压缩文件不完整"), std::string::npos) << errors_;
    EXPECT_NE(errors_.find("没有写入任何文件"), std::string::npos) << errors_;
    // A category the profile does not have is a usage error, which is a different exit from a
    // missing title.
    EXPECT_EQ(run({"--export-epub", "断了", "--category", "没有这类"}, temp_.path()), kExitUsage);
    // None of the failed runs may leave a book behind in the working directory.
    EXPECT_FALSE(fs::exists(utf8Path(temp_.native("断了.epub"))));
    EXPECT_FALSE(fs::exists(utf8Path(temp_.native("没有这本.epub"))));
}

}  // namespace
}  // namespace lumora
