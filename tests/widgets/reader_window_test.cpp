// The reader window over a real library in a temporary run directory, on the offscreen
// platform: the first chapter, the chapter list and buttons, the font size, the position kept
// across a new opening, Esc, and archives that give no text.

#include "widgets/reader_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include "core/gbk.h"
#include "platform/files.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/rar_writer.h"

namespace lumora {
namespace {

// Turns UTF-8 source literals into QStrings for comparison with the widgets' text.
QString ui(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A novel of `chapters` chapters of 200 paragraphs each, in GBK.
ByteData novelArchive(int chapters) {
    // Text before the first heading, which the reader shows as a preface entry ahead of the
    // chapters.
    std::string text = "　　作品简介。\r\n";
    for (int i = 1; i <= chapters; ++i) {
        // One heading per chapter followed by its paragraphs; with 3 chapters the list gets 4
        // rows, the preface and the three headings.
        text += "第" + std::to_string(i) + "章 第" + std::to_string(i) + "个标题\r\n";
        for (int p = 0; p < 200; ++p)
            text += "　　第" + std::to_string(i) + "章的第" + std::to_string(p) + "段。\r\n";
    }
    // Packs the GBK text, under a GBK file name, as the only stored entry of a RAR 4 archive.
    return demo::writeStoredRar(demo::RarVersion::rar4, {{gbk("书.txt").str(), gbk(text).str()}});
}

class ReaderWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // Makes every directory the layout needs; a directory that already exists counts as
        // success.
        for (const ByteText& d : layout_.setupDirectories(profile_))
            ASSERT_TRUE(createDirectory(d) || fileExists(d));
        // The archive path is filled in afterwards because it is derived from the kind, category
        // and title set here.
        novel_ = {CategoryKind::finished,
                  profile_.category(CategoryKind::finished, 1).name,
                  gbk("风起"),
                  {}};
        novel_.archive = layout_.archive(novel_.kind, novel_.category, novel_.title);
    }
    void TearDown() override { fixture::closeAllWindows(); }

    ReaderWindow* open() {
        // Windows are made without a parent; TearDown's closeAllWindows closes any still open.
        auto* window = new ReaderWindow(layout_, novel_);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    template <typename Control>
    static Control* control(const QWidget* window, const char* name) {
        return fixture::control<Control>(window, name);
    }

    fixture::TemporaryDirectory dir_;
    LibraryLayout layout_{gbk(dir_.path())};
    SiteProfile profile_;
    NovelPlace novel_;
};

TEST_F(ReaderWindowTest, OpensAtTheFirstChapterAndMovesBetweenChapters) {
    ASSERT_TRUE(writeFile(novel_.archive, novelArchive(3)));
    // A QPointer turns null when the window is deleted, which the Esc check at the end waits for.
    QPointer<ReaderWindow> window = open();
    EXPECT_EQ(window->windowTitle(), ui("《风起》 - Lumora 阅读"));
    auto* list = control<QListWidget>(window, "章节列表");
    auto* text = control<QPlainTextEdit>(window, "正文");
    auto* previous = control<QPushButton>(window, "上一章");
    auto* next = control<QPushButton>(window, "下一章");
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), ui("前言"));
    EXPECT_EQ(list->item(3)->text(), ui("第3章 第3个标题"));
    EXPECT_EQ(window->currentChapter(), 0);
    EXPECT_EQ(list->currentRow(), 0);
    // The preface shows its own name as a heading line, then its text with CR LF turned into plain
    // newlines.
    EXPECT_EQ(text->toPlainText(), ui("前言\n　　作品简介。\n"));
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(control<QLabel>(window, "说明")->text().startsWith(ui("编码：GBK")));

    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(window->currentChapter(), 1);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_TRUE(text->toPlainText().startsWith(ui("第1章 第1个标题\n　　第1章的第0段。")));
    EXPECT_TRUE(previous->isEnabled());

    list->setCurrentRow(3);
    EXPECT_EQ(window->currentChapter(), 3);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(text->document()->blockCount(), 202);  // heading, 200 paragraphs, the last line end
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_EQ(window->currentChapter(), 2);
    // A button's shortcut clicks it after showing it pressed for a moment.
    QTest::keyClick(text, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_TRUE(fixture::waitFor([&] { return window->currentChapter() == 1; }));
    QTest::keyClick(text, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_TRUE(fixture::waitFor([&] { return window->currentChapter() == 2; }));

    // Esc closes the reader.
    QTest::keyClick(text, Qt::Key_Escape);
    EXPECT_TRUE(fixture::waitFor([&] { return window.isNull(); }));
}

TEST_F(ReaderWindowTest, KeepsChapterLineAndFontSizeForTheNextOpening) {
    ASSERT_TRUE(writeFile(novel_.archive, novelArchive(3)));
    const ByteText positionFile =
        readingPositionFile(layout_, novel_.kind, novel_.category, novel_.title);
    {
        ReaderWindow* window = open();
        EXPECT_EQ(control<QSpinBox>(window, "字号")->value(), ReaderWindow::kDefaultFontSize);
        // Font size and position are changed before closing so that the saved record differs from
        // the defaults.
        control<QSpinBox>(window, "字号")->setValue(18);
        window->showChapter(2);
        window->scrollToLine(120);
        // Scrolling lands within one line of the target.
        EXPECT_NEAR(window->topLine(), 120, 1);
        window->close();
    }
    // Lets the close finish, which writes the position file that is read next.
    QApplication::processEvents();
    const auto kept = loadReadingPosition(positionFile);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->chapter, 2);
    EXPECT_EQ(kept->fontSize, 18);

    ReaderWindow* again = open();
    EXPECT_EQ(again->currentChapter(), 2);
    EXPECT_EQ(control<QListWidget>(again, "章节列表")->currentRow(), 2);
    EXPECT_EQ(control<QSpinBox>(again, "字号")->value(), 18);
    EXPECT_EQ(control<QPlainTextEdit>(again, "正文")->font().pointSize(), 18);
    // The new window must restore the kept line, not exactly 120.
    EXPECT_EQ(again->topLine(), kept->line);
    // Above 100 rules out a reader that restored the chapter but started at its top.
    EXPECT_GT(again->topLine(), 100);
}

TEST_F(ReaderWindowTest, AnArchiveThatGivesNoTextShowsWhy) {
    const ByteData whole = novelArchive(1);
    // Cutting the last 100 bytes leaves an incomplete archive from which no text comes.
    ASSERT_TRUE(writeFile(novel_.archive, whole.substr(0, whole.size() - 100)));
    ReaderWindow* window = open();
    EXPECT_EQ(window->chapterCount(), 0);
    EXPECT_TRUE(
        control<QPlainTextEdit>(window, "正文")->toPlainText().contains(ui("压缩文件不完整")));
    EXPECT_FALSE(control<QPushButton>(window, "下一章")->isEnabled());
    window->close();
    QApplication::processEvents();
    // An archive that gives no text leaves no position file behind.
    EXPECT_FALSE(loadReadingPosition(
        readingPositionFile(layout_, novel_.kind, novel_.category, novel_.title)));
}

TEST_F(ReaderWindowTest, ATextValidInNoEncodingIsShownWithANote) {
    ASSERT_TRUE(writeFile(novel_.archive,
                          demo::writeStoredRar(demo::RarVersion::rar5,
                                               {{"a.txt", gbk("第1章 甲\n乙").str() + "\xFF"}})));
    ReaderWindow* window = open();
    EXPECT_TRUE(control<QLabel>(window, "说明")->text().contains(ui("无法识别的字节")));
    // The undecodable byte appears as U+FFFD, the Unicode replacement character.
    EXPECT_TRUE(control<QPlainTextEdit>(window, "正文")->toPlainText().contains(QChar(0xFFFD)));
}

}  // namespace
}  // namespace lumora
