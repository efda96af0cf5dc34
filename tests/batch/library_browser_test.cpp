// The library browser over a real library in a temporary run directory, on the offscreen
// platform: listing, synopsis and cover, opening, searching, suggestions and the hand-over.

#include "batch/library_browser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "core/path.h"
#include "harvest/harvest_run.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/qt_text.h"
#include "platform/desktop/save_dialog.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/library/epubcheck_run.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/rar_writer.h"
#include "widgets/designer.h"
#include "widgets/item_bytes.h"
#include "widgets/reader_window.h"

namespace lumora {
namespace {

// Turns a UTF-8 literal into a QString. Widget object names and the texts the tests expect are
// written in UTF-8 here, while byte texts compared with the program's data go through gbk()
// instead.
QString ui(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The placeholder the label shows after the title line when a novel has no synopsis file, or has
// an empty one: both cases appear in the selection tests.
const char* const kNoSynopsis = "该文件没有简介  或者重新采集下该类文件！！";
// Compared as GBK bytes against what the message box was asked to show, so the \r\n line ends and
// the full-width marks must match byte for byte.
const char* const kSearchFailed =
    "寻找失败，原因如下：\r\n  ①：本文件不存在\r\n  ②：本文件存在但是本程序更新后没有采集过本类"
    "小说，采集时不论是否成功、失败！！";
// Asked with OK and Cancel: only OK hands the found archive to the desktop.
const char* const kSearchFound = "寻找成功，是否打开？";

// Encodes the image as JPEG into an in-memory buffer and returns the encoded bytes, ready to be
// written as a cover file.
ByteData jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// A single-colour cover of the given size. Tests check only the size of the decoded picture, so
// the colour has no bearing on any result.
ByteData plainCover(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 160));
    return jpegOf(image);
}

// Collects the raw bytes each row carries through itemBytes, in row order. Comparisons therefore
// run on GBK bytes, not on the decoded display text.
std::vector<ByteText> bytesOfItems(const QListWidget* list) {
    std::vector<ByteText> items;
    for (int row = 0; row < list->count(); ++row) {
        items.push_back(itemBytes(list->item(row)));
    }
    return items;
}

// GBK-encodes each UTF-8 literal and keeps the given order, for comparison with bytesOfItems.
std::vector<ByteText> gbkList(std::initializer_list<const char*> utf8) {
    std::vector<ByteText> list;
    for (const char* text : utf8)
        list.push_back(gbk(text));
    return list;
}

// Plain byte order through str(). It is used where the browser's own order is not under test, such
// as suggestions, which come in directory order.
std::vector<ByteText> sorted(std::vector<ByteText> list) {
    std::sort(list.begin(), list.end(),
              [](const ByteText& a, const ByteText& b) { return a.str() < b.str(); });
    return list;
}

// Each test gets a fresh temporary run directory with a library already set up in it. The browser
// is held in a QPointer so that it reads as null once the window has deleted itself.
class LibraryBrowserTest : public ::testing::Test {
protected:
    // The run directory must be set before setUpLibrary, because layout() builds every path from
    // it.
    void SetUp() override {
        ASSERT_TRUE(runDir_.isValid());
        state_.runDirectory = ByteText(runDir_.path().toStdString());
        setUpLibrary(layout(), state_.profile);
    }

    // Deleting a QPointer that has gone null does nothing, so tests in which the window already
    // deleted itself tear down without trouble.
    void TearDown() override { delete browser_; }

    LibraryLayout layout() const { return LibraryLayout(state_.runDirectory); }
    // The profile's category names double as folder names under the library: for example, finished
    // index 0 lists from "/小说/完本/玄幻小说".
    ByteText categoryName(CategoryKind kind, int index) const {
        return state_.profile.category(kind, index).name;
    }
    // Plain concatenation with no separator added, so each suffix passed in starts with "/".
    ByteText underRun(const char* utf8) const { return state_.runDirectory + gbk(utf8); }

    // A novel as a harvest leaves it: its archive, its synopsis file unless synopsis is null,
    // its cover when coverSize is valid, and its entry in the library index.
    void addNovel(CategoryKind kind, int category, const char* title,
                  const char* synopsis = nullptr, QSize coverSize = {}) {
        const ByteText name = categoryName(kind, category);
        const ByteText t = gbk(title);
        // The fixture's whole archive is 40000 bytes; the broken-archive test cuts it to 35000 to
        // make an incomplete one.
        ASSERT_TRUE(writeFile(layout().archive(kind, name, t), fixture::wholeArchive(40000, 'R')));
        if (synopsis) {
            // An empty synopsis string still writes a file, and that empty file shows the
            // placeholder just as a missing file does.
            ASSERT_TRUE(writeFile(layout().synopsisFile(kind, name, t), toBytes(gbk(synopsis))));
        }
        if (coverSize.isValid()) {
            // The cover path depends on the title alone, not on kind or category.
            ASSERT_TRUE(writeFile(layout().cover(t), plainCover(coverSize)));
        }
        // The index maps the GBK title to the archive's full path. Search consults it alongside
        // the folders.
        ASSERT_TRUE(iniWrite(layout().libraryIndex(), LibraryLayout::indexSection(), t,
                             layout().archive(kind, name, t)));
    }

    // Deletes any earlier window so that each open starts from a newly constructed browser. The
    // close report is counted for the closing test.
    LibraryBrowser* open() {
        delete browser_;
        browser_ = new LibraryBrowser(state_);
        browser_->onClosed = [this] { ++closedCount_; };
        return browser_;
    }

    // Mouse clicks, key presses and focus changes need an active window, so interactive tests wait
    // for activation first.
    void showActive() {
        browser_->show();
        browser_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(browser_));
    }

    template <typename Control>
    Control* control(const char* name) {
        auto* found = browser_->findChild<Control*>(ui(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Selects a file box entry with the mouse, as the user does.
    void clickEntry(const char* utf8Name) {
        auto* box = control<QListWidget>("文件框1");
        const auto items = box->findItems(ui(utf8Name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << utf8Name;
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {},
                          box->visualItemRect(items.first()).center());
    }

    // Emits the timer's timeout signal directly, so a tick runs at once instead of after the
    // five-second interval.
    void fireTimer() { QMetaObject::invokeMethod(control<QTimer>("时钟1"), "timeout"); }

    QTemporaryDir runDir_;
    ProgramState state_;
    QPointer<LibraryBrowser> browser_;
    int closedCount_ = 0;
    // The recorders stand in for the desktop. answers_ is the queue of answers message boxes will
    // give, messages_ records every box asked, and opened_ records every path handed over for
    // opening.
    fixture::DesktopRecorders desktop_;
    // These references alias desktop_'s members. They are declared after it, so desktop_ is
    // constructed before they bind.
    std::deque<Answer>& answers_ = desktop_.answers;
    std::vector<fixture::AskedMessage>& messages_ = desktop_.asked;
    std::vector<ByteText>& opened_ = desktop_.opened;
};

TEST_F(LibraryBrowserTest, WindowAndControlsAreLaidOutAsDesigned) {
    open();
    EXPECT_EQ(browser_->windowTitle(), ui("Lumora-搜小说 -BY：Tamber"));
    // The window is sized from the designed client area of 394 by 409. Equal minimum and maximum
    // sizes keep it fixed.
    EXPECT_EQ(browser_->size(), clientSizeOf({394, 409}));
    EXPECT_EQ(browser_->minimumSize(), browser_->maximumSize());
    const Qt::WindowFlags flags = browser_->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame must be centred on the available screen area to within two pixels in Manhattan
    // distance.
    EXPECT_LE((browser_->frameGeometry().center() - screen.center()).manhattanLength(), 2);

    struct Row {
        const char* name;
        const char* className;
        QRect place;
        const char* text;
        bool shown;
    };
    // The 连载类 combo sits in a slightly different place from 完本类 and starts hidden, because the
    // finished radio button is checked at creation.
    const Row rows[] = {
        {"单选框1", "QRadioButton", {0, 0, 48, 25}, "完本", true},
        {"单选框2", "QRadioButton", {56, 0, 72, 25}, "连载中", true},
        {"完本类", "QComboBox", {133, 0, 83, 20}, "玄幻小说", true},
        {"连载类", "QComboBox", {128, 0, 82, 20}, "玄幻奇幻", false},
        {"文件框1", "QListWidget", {0, 24, 224, 192}, nullptr, true},
        {"图片框1", "lumora::PictureBox", {224, 0, 152, 216}, nullptr, true},
        {"标签1", "QLabel", {0, 232, 384, 112}, "", true},
        {"编辑框1", "QLineEdit", {0, 352, 224, 24}, "", true},
        {"按钮1", "QPushButton", {232, 352, 144, 24}, "搜索文件 是文件总名称", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* widget = control<QWidget>(row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->inherits(row.className));
        EXPECT_EQ(widget->geometry(), row.place);
        EXPECT_EQ(!widget->isHidden(), row.shown);
        // A combo's text is its current item; other widgets are read through their "text"
        // property. Null skips the check, while "" requires an empty text.
        if (row.text) {
            const auto* combo = qobject_cast<QComboBox*>(widget);
            EXPECT_EQ(combo ? combo->currentText() : widget->property("text").toString(),
                      ui(row.text));
        }
    }
    EXPECT_TRUE(control<QRadioButton>("单选框1")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("单选框2")->isChecked());
    // Each combo lists exactly its profile table, in order: 16 finished and 8 ongoing categories.
    for (const auto& [name, kind] : {std::pair{"完本类", CategoryKind::finished},
                                     std::pair{"连载类", CategoryKind::ongoing}}) {
        const auto* combo = control<QComboBox>(name);
        const auto& table = state_.profile.categories(kind);
        ASSERT_EQ(combo->count(), static_cast<int>(table.size()));
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_EQ(combo->itemText(i), toQString(table[i].name));
    }
    EXPECT_EQ(control<QComboBox>("完本类")->count(), 16);
    EXPECT_EQ(control<QComboBox>("连载类")->count(), 8);
    EXPECT_EQ(control<QListWidget>("文件框1")->selectionMode(), QAbstractItemView::SingleSelection);
    const auto* label = control<QLabel>("标签1");
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TranslucentBackground));

    // The suggestion list sits inside the picture box, hidden and outside its visible area.
    auto* suggestions = control<QListWidget>("列表框1");
    auto* cover = control<PictureBox>("图片框1");
    EXPECT_EQ(suggestions->parentWidget(), cover);
    EXPECT_TRUE(suggestions->isHidden());
    // The suggestion list is a child of the cover but placed outside its rectangle, so it can
    // never be seen even if shown.
    EXPECT_FALSE(cover->rect().intersects(suggestions->geometry()));

    const auto* timer = control<QTimer>("时钟1");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
}

TEST_F(LibraryBrowserTest, CreationListsTheFirstFinishedCategoryAndFillsSuggestions) {
    addNovel(CategoryKind::finished, 0, "凡人修仙传");
    addNovel(CategoryKind::finished, 0, "斗破苍穹");
    addNovel(CategoryKind::finished, 0, "Alpha");
    // The first finished category is what creation lists.
    const ByteText folder = underRun("/小说/完本/玄幻小说");
    // A non-archive file is listed, while the subdirectory 旧书 is not: it is missing from the
    // expected list.
    ASSERT_TRUE(writeFile(folder + gbk("/notes.txt"), "n"));
    ASSERT_TRUE(createDirectory(folder + gbk("/旧书")));
    // A novel in another category proves that only the listed folder feeds the file box.
    addNovel(CategoryKind::finished, 1, "都市之王");  // another category: not listed

    open();
    EXPECT_EQ(browser_->folder(), folder);
    // GBK byte order: 斗 (B6 B7) before 凡 (B7 B2), though Unicode orders them the other way.
    const auto* fileBox = control<QListWidget>("文件框1");
    EXPECT_EQ(bytesOfItems(fileBox),
              gbkList({"Alpha.rar", "notes.txt", "斗破苍穹.rar", "凡人修仙传.rar"}));
    // Row 2 displays the decoded Unicode text, while itemBytes keeps the GBK bytes it was listed
    // from.
    EXPECT_EQ(fileBox->item(2)->text(), ui("斗破苍穹.rar"));
    EXPECT_TRUE(fileBox->selectedItems().isEmpty());
    // Only archives are suggested, by title, in the directory's own order.
    EXPECT_EQ(sorted(bytesOfItems(control<QListWidget>("列表框1"))),
              gbkList({"Alpha", "斗破苍穹", "凡人修仙传"}));
}

// Sorted as a file box sorts; the temporary file of an interrupted write is never listed.
TEST_F(LibraryBrowserTest, FilesAreListedAsAFileBoxSortsThem) {
    // Case folding puts alpha, Beta and beta together. Beta precedes beta because the names are
    // equal once folded, and then 'B' (42) sorts before 'b' (62) by byte. GBK titles come after
    // ASCII because their lead bytes are 81 or above.
    for (const char* title : {"Zeta", "alpha", "Beta", "斗破苍穹", "beta"})
        addNovel(CategoryKind::finished, 0, title);
    const ByteText folder = underRun("/小说/完本/玄幻小说");
    // A file with the temporary-write name pattern left in the folder must not show up in the
    // list.
    ASSERT_TRUE(writeFile(folder + gbk("/~lumora-1-1.tmp"), "half a write"));
    open();
    EXPECT_EQ(bytesOfItems(control<QListWidget>("文件框1")),
              gbkList({"alpha.rar", "Beta.rar", "beta.rar", "Zeta.rar", "斗破苍穹.rar"}));
}

// fileBoxOrder is a strict less-than, so rows that swap a and b check both directions.
TEST(FileBoxOrder, FoldsOnlyAsciiLetters) {
    struct Row {
        ByteText a, b;
        bool less;
    };
    const Row rows[] = {
        {ByteText("alpha.rar"), ByteText("Zeta.rar"), true},
        {ByteText("Zeta.rar"), ByteText("alpha.rar"), false},
        {ByteText("B"), ByteText("b"), true},   // equal but for case: by bytes
        {ByteText("_x"), ByteText("a"), true},  // '_' (5F) before every folded letter
        {ByteText("z"), gbk("斗"), true},
        // Trail bytes are never folded: 81 5A stays before 81 5C (folded, 5A would be 7A).
        {ByteText("\x81\x5A"), ByteText("\x81\x5C"), true},
        // The trail byte 42 (B) is not folded to 62, which would sort after 61.
        {ByteText("\x81\x42"), ByteText("\x81\x61"), true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fileBoxOrder(row.a, row.b), row.less) << row.a << " " << row.b;
    }
}

TEST_F(LibraryBrowserTest, SelectionShowsTitleSynopsisAndCover) {
    addNovel(CategoryKind::finished, 0, "Alpha", "", QSize(90, 120));
    addNovel(CategoryKind::finished, 0, "斗破苍穹", "天才少年的逆袭之路", QSize(100, 150));
    addNovel(CategoryKind::finished, 0, "凡人修仙传");
    // The synopsis is cut at the 1A byte: the label shows only 前半.
    addNovel(CategoryKind::finished, 0, "星辰变", "前半\x1A后半", QSize(300, 400));
    open();
    showActive();
    const auto* label = control<QLabel>("标签1");
    const auto* cover = control<PictureBox>("图片框1");

    // In this order, so that each row follows one with a different cover.
    struct Row {
        const char* entry;
        const char* label;
        QSize cover;  // invalid: the picture is cleared
    };
    // 凡人修仙传 has no cover, so its row checks that the previous picture is cleared rather than kept.
    const Row rows[] = {
        {"斗破苍穹.rar", "斗破苍穹 简介：\n  天才少年的逆袭之路", {100, 150}},
        {"凡人修仙传.rar", "凡人修仙传 简介：\n  该文件没有简介  或者重新采集下该类文件！！", {}},
        {"Alpha.rar", "Alpha 简介：\n  该文件没有简介  或者重新采集下该类文件！！", {90, 120}},
        {"星辰变.rar", "星辰变 简介：\n  前半", {300, 400}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        clickEntry(row.entry);
        EXPECT_EQ(label->text(), ui(row.label));
        if (row.cover.isValid()) {
            EXPECT_EQ(cover->picture().size(), row.cover);
        } else {
            EXPECT_TRUE(cover->picture().isNull());
        }
    }
    // The keyboard selects as well: up from 星辰变 is 凡人修仙传.
    QTest::keyClick(control<QListWidget>("文件框1"), Qt::Key_Up);
    EXPECT_TRUE(label->text().startsWith(ui("凡人修仙传 简介：\n  ") + ui(kNoSynopsis)));
    EXPECT_TRUE(cover->picture().isNull());
}

TEST_F(LibraryBrowserTest, DoubleClickOpensTheFolderAndName) {
    addNovel(CategoryKind::finished, 0, "斗破苍穹");
    addNovel(CategoryKind::finished, 0, "凡人修仙传");
    open();
    showActive();
    auto* box = control<QListWidget>("文件框1");
    const QListWidgetItem* item = box->findItems(ui("凡人修仙传.rar"), Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    // A double click arrives as a click followed by the double-click event.
    const QPoint centre = box->visualItemRect(item).center();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(opened_, std::vector<ByteText>{underRun("/小说/完本/玄幻小说/凡人修仙传.rar")});
}

// A desktop with no program for .rar: the double click says so in a box that points to 阅读,
// and the box takes the Return key. The desktop is real here (no recorder, no answer hook):
// its configuration folders are empty, so that nothing on this machine names a program.
TEST_F(LibraryBrowserTest, ADoubleClickWithNoProgramForTheFileSaysSo) {
    addNovel(CategoryKind::finished, 0, "凡人修仙传");
    open();
    showActive();
    // Empty hooks turn off the recorder and the automatic answers, so the real open call and the
    // real message box run.
    const auto noRecorder = test_hooks::recordDesktop({});
    const auto noHook = test_hooks::answerMessageBoxes({});
    const fixture::TemporaryDirectory emptyDesktop;
    // Pointing every XDG data and config variable at one empty directory leaves the desktop with
    // no program registered for .rar.
    const char* const variables[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                     "XDG_CONFIG_DIRS"};
    // Earlier values are saved first. A null value means the variable was unset, and it is unset
    // again afterwards.
    std::vector<QByteArray> before;
    for (const char* variable : variables) {
        before.push_back(qgetenv(variable));
        qputenv(variable, QByteArray::fromStdString(emptyDesktop.path()));
    }
    auto* box = control<QListWidget>("文件框1");
    const QListWidgetItem* item = box->findItems(ui("凡人修仙传.rar"), Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr);
    QString said;
    // The message box blocks the double-click call in its own loop. This timer polls every 10 ms
    // for the modal box, records its text, stops, and presses Return to close it.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answer.stop();
            said = shown->text();
            QTest::keyClick(shown, Qt::Key_Return);
        }
    });
    answer.start(10);
    const QPoint centre = box->visualItemRect(item).center();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, centre);
    // The environment is restored only after the double click returns, which happens once the box
    // has been answered.
    for (size_t i = 0; i < std::size(variables); ++i) {
        if (before[i].isNull())
            qunsetenv(variables[i]);
        else
            qputenv(variables[i], before[i]);
    }
    EXPECT_TRUE(said.startsWith(ui("没有可以打开这个文件的程序"))) << said.toStdString();
    EXPECT_TRUE(said.contains(ui("“阅读”"))) << said.toStdString();
    // No modal widget remains, and the browser stays open after the failed hand-over.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(browser_->isVisible());
}

TEST_F(LibraryBrowserTest, SearchFindsTitlesInTheWholeLibraryIndex) {
    addNovel(CategoryKind::finished, 0, "星辰变");
    // This archive lies in an ongoing category while the finished kind is shown, so finding it
    // shows that search is not limited to the listed folder.
    addNovel(CategoryKind::ongoing, 2, "都市之王");  // the finished kind stays shown
    // A file named 星辰变.RAR.rar is indexed under the key 星辰变.RAR. Searching for that text exactly
    // opens this file, not 星辰变.rar.
    const ByteText upperCase = underRun("/小说/完本/玄幻小说/星辰变.RAR.rar");
    ASSERT_TRUE(writeFile(upperCase, ByteData(40000, 'R')));
    ASSERT_TRUE(iniWrite(layout().libraryIndex(), LibraryLayout::indexSection(), gbk("星辰变.RAR"),
                         upperCase));
    const ByteText xingchen = underRun("/小说/完本/玄幻小说/星辰变.rar");
    const ByteText dushi = underRun("/小说/连载中/都市小说/都市之王.rar");

    struct Row {
        const char* searchText;
        Answer answer;
        const char* message;
        MessageStyle style;
        std::optional<ByteText> opened;
    };
    // Per these rows, a trailing ".rar", a trailing "rar", or both are dropped before matching,
    // while an upper-case ".RAR" is kept. A partial title such as 星辰 and an empty text both fail,
    // and Cancel opens nothing.
    const Row rows[] = {
        {"星辰变", Answer::ok, kSearchFound, MessageStyle::okCancel, xingchen},
        {"星辰变.rar", Answer::ok, kSearchFound, MessageStyle::okCancel, xingchen},
        {"星辰变rar", Answer::ok, kSearchFound, MessageStyle::okCancel, xingchen},
        {"星辰变rar.rar", Answer::ok, kSearchFound, MessageStyle::okCancel, xingchen},
        {"星辰变.RAR", Answer::ok, kSearchFound, MessageStyle::okCancel, upperCase},
        {"都市之王", Answer::ok, kSearchFound, MessageStyle::okCancel, dushi},
        {"星辰变", Answer::cancel, kSearchFound, MessageStyle::okCancel, std::nullopt},
        {"星辰", Answer::ok, kSearchFailed, MessageStyle::information, std::nullopt},
        {"", Answer::ok, kSearchFailed, MessageStyle::information, std::nullopt},
    };
    open();
    showActive();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.searchText);
        messages_.clear();
        opened_.clear();
        // Each search gets exactly one queued answer for the single box it raises.
        answers_ = {row.answer};
        control<QLineEdit>("编辑框1")->setText(ui(row.searchText));
        QTest::mouseClick(control<QPushButton>("按钮1"), Qt::LeftButton);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, gbk(row.message));
        EXPECT_EQ(messages_[0].style, row.style);
        EXPECT_EQ(opened_,
                  row.opened ? std::vector<ByteText>{*row.opened} : std::vector<ByteText>{});
    }
}

// Success only for an archive that is really there; an index that cannot hold a title, or that
// points at a file no longer there, does not hide an archive that the library folders hold.
TEST_F(LibraryBrowserTest, SearchReportsOnlyArchivesThatAreThere) {
    // The ongoing category at index 3 holds the one copy of the moved book.
    const ByteText cultivation = categoryName(CategoryKind::ongoing, 3);
    const auto archiveIn = [&](CategoryKind kind, const ByteText& category, const char* title) {
        return layout().archive(kind, category, gbk(title));
    };
    const auto index = [&](const char* title, const ByteText& path) {
        ASSERT_TRUE(
            iniWrite(layout().libraryIndex(), LibraryLayout::indexSection(), gbk(title), path));
    };
    // Indexed, but the archive went: found in another folder that holds it.
    index("移走的书",
          archiveIn(CategoryKind::finished, categoryName(CategoryKind::finished, 0), "移走的书"));
    ASSERT_TRUE(writeFile(archiveIn(CategoryKind::ongoing, cultivation, "移走的书"), "RAR"));
    // Indexed, and the archive is empty (a download that never came): not found.
    index("空的书",
          archiveIn(CategoryKind::finished, categoryName(CategoryKind::finished, 0), "空的书"));
    // An empty archive at the indexed path counts as absent, and no other copy exists, so the
    // search fails.
    ASSERT_TRUE(writeFile(
        archiveIn(CategoryKind::finished, categoryName(CategoryKind::finished, 0), "空的书"),
        ByteData()));
    // A title that no profile file can hold as a key, never indexed.
    ASSERT_TRUE(writeFile(
        archiveIn(CategoryKind::finished, categoryName(CategoryKind::finished, 2), "甲=乙"),
        "RAR"));
    // Indexed at a path whose file is gone, and nowhere else.
    index("丢失的书", underRun("/小说/完本/玄幻小说/丢失的书.rar"));
    // Entries that lead out of the library, which the browser will not open: a file beside it,
    // and a link in a category folder to that file. Found only where a folder holds the archive.
    const ByteText outside = underRun("/外面.rar");
    ASSERT_TRUE(writeFile(outside, "RAR"));
    index("外面的书", outside);
    const ByteText finished0 = categoryName(CategoryKind::finished, 0);
    const ByteText link = archiveIn(CategoryKind::finished, finished0, "链接的书");
    std::filesystem::create_symlink(*nativePath(outside), *nativePath(link));
    index("链接的书", link);
    // The same outside path is also indexed under a title that has a real copy in finished 0; that
    // folder copy is the one opened.
    index("外面也在库里的书", outside);
    ASSERT_TRUE(writeFile(archiveIn(CategoryKind::finished, finished0, "外面也在库里的书"), "RAR"));

    struct Row {
        const char* searchText;
        std::optional<ByteText> opened;
    };
    const Row rows[] = {
        {"移走的书", archiveIn(CategoryKind::ongoing, cultivation, "移走的书")},
        {"空的书", std::nullopt},
        {"甲=乙",
         archiveIn(CategoryKind::finished, categoryName(CategoryKind::finished, 2), "甲=乙")},
        {"丢失的书", std::nullopt},
        {"外面的书", std::nullopt},
        {"链接的书", std::nullopt},
        {"外面也在库里的书", archiveIn(CategoryKind::finished, finished0, "外面也在库里的书")},
    };
    open();
    showActive();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.searchText);
        messages_.clear();
        opened_.clear();
        control<QLineEdit>("编辑框1")->setText(ui(row.searchText));
        QTest::mouseClick(control<QPushButton>("按钮1"), Qt::LeftButton);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].text, gbk(row.opened ? kSearchFound : kSearchFailed));
        EXPECT_EQ(opened_,
                  row.opened ? std::vector<ByteText>{*row.opened} : std::vector<ByteText>{});
    }
}

TEST_F(LibraryBrowserTest, TimerSuggestsTitlesOfTheListedCategory) {
    addNovel(CategoryKind::finished, 0, "重生之都市修仙");
    addNovel(CategoryKind::finished, 0, "斗破苍穹");
    addNovel(CategoryKind::finished, 0, "Beta");
    open();
    showActive();

    struct Phase {
        const char* name;
        std::function<void()> enter;
        std::vector<ByteText> titles;
    };
    // Each phase gives an action to enter it and the titles the suggestion list must then hold.
    // The first phase needs no action because creation already lists finished 0.
    const Phase phases[] = {
        {"created on 玄幻小说", [] {}, gbkList({"Beta", "斗破苍穹", "重生之都市修仙"})},
        // The ongoing 玄幻奇幻 was never harvested: every tick empties the box.
        {"switched to 连载中",
         [this] { QTest::mouseClick(control<QRadioButton>("单选框2"), Qt::LeftButton); },
         {}},
    };
    auto* suggestions = control<QListWidget>("列表框1");
    auto* searchBox = control<QLineEdit>("编辑框1");
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        phase.enter();
        EXPECT_EQ(sorted(bytesOfItems(suggestions)), phase.titles);
        // Writing text first means an empty box after a tick proves the tick cleared it.
        searchBox->setText(ui("typed"));
        // The same generator, stepped alongside, names the entry each tick must show.
        RandomNumbers expected = state_.random;
        std::set<std::string> seen;
        // Twelve ticks with three titles must show more than one distinct title, so a pick that
        // never changes fails.
        for (int tick = 0; tick < 12; ++tick) {
            fireTimer();
            const int index = expected.next(0, suggestions->count() - 1);
            const ByteText shown = toByteText(searchBox->text());
            if (phase.titles.empty()) {
                EXPECT_TRUE(shown.empty());
                continue;
            }
            EXPECT_EQ(shown, bytesOfItems(suggestions).at(index));
            EXPECT_NE(std::find(phase.titles.begin(), phase.titles.end(), shown),
                      phase.titles.end());
            seen.insert(shown.str());
        }
        if (!phase.titles.empty()) {
            EXPECT_GT(seen.size(), 1u);
        }
    }
}

TEST_F(LibraryBrowserTest, SearchBoxFocusStopsTheSuggestionsUntilItLeaves) {
    open();
    showActive();
    auto* timer = control<QTimer>("时钟1");
    auto* searchBox = control<QLineEdit>("编辑框1");
    // Focus in the search box stops the timer so that typing is not overwritten by suggestions.
    QTest::mouseClick(searchBox, Qt::LeftButton);
    ASSERT_TRUE(searchBox->hasFocus());
    EXPECT_FALSE(timer->isActive());

    QTest::mouseClick(control<QListWidget>("文件框1")->viewport(), Qt::LeftButton);
    ASSERT_FALSE(searchBox->hasFocus());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    // Leaving the box restarts the timer from a full 5000 ms rather than resuming the old
    // countdown.
    EXPECT_GT(timer->remainingTime(), 4000);  // the next suggestion comes a full period later
}

// An archive that is not whole is marked above its synopsis; the list keeps its file names and
// nothing is deleted.
TEST_F(LibraryBrowserTest, ABrokenArchiveIsMarkedAboveItsSynopsis) {
    addNovel(CategoryKind::finished, 0, "完整", "好书");
    addNovel(CategoryKind::finished, 0, "截断", "半本书");
    addNovel(CategoryKind::finished, 0, "网页", "");
    const ByteText category = categoryName(CategoryKind::finished, 0);
    const ByteText cut = layout().archive(CategoryKind::finished, category, gbk("截断"));
    // Keeps the first 35000 of the 40000 bytes, which makes an incomplete archive.
    ASSERT_TRUE(writeFile(cut, readFile(cut).substr(0, 35000)));
    const ByteText page = layout().archive(CategoryKind::finished, category, gbk("网页"));
    // An HTML page of about the same size stands for a download that is not an archive at all.
    ASSERT_TRUE(writeFile(page, "<html><body>" + ByteData(40000, ' ') + "</body></html>"));
    open();
    showActive();
    const auto* label = control<QLabel>("标签1");
    // Each mark sits on its own line above the usual title and synopsis, and its wording differs
    // for incomplete data and for non-archive data.
    const struct {
        const char* entry;
        const char* label;
    } rows[] = {
        {"截断.rar",
         "【已损坏：压缩文件不完整，再次采集时重新下载】\n"
         "截断 简介：\n  半本书"},
        {"完整.rar", "完整 简介：\n  好书"},
        {"网页.rar",
         "【已损坏：不是压缩文件，再次采集时重新下载】\n"
         "网页 简介：\n  该文件没有简介  或者重新采集下该类文件！！"},
    };
    for (const auto& row : rows) {
        clickEntry(row.entry);
        EXPECT_EQ(label->text(), ui(row.label)) << row.entry;
    }
    std::vector<ByteText> listed;
    auto* fileBox = control<QListWidget>("文件框1");
    for (int i = 0; i < fileBox->count(); ++i)
        listed.push_back(itemBytes(fileBox->item(i)));
    std::vector<ByteText> expected = {gbk("完整.rar"), gbk("截断.rar"), gbk("网页.rar")};
    // The file names stay as they were, in fileBoxOrder.
    std::sort(expected.begin(), expected.end(), fileBoxOrder);
    EXPECT_EQ(listed, expected);
    // The cut archive keeps its 35000 bytes: marking it neither deletes it nor rewrites it.
    EXPECT_EQ(fileSize(cut), 35000);
}

TEST_F(LibraryBrowserTest, SwitchingKindOrCategoryRelistsAndKeepsTheShownNovel) {
    addNovel(CategoryKind::finished, 0, "斗破苍穹", "天才少年的逆袭之路", QSize(100, 150));
    addNovel(CategoryKind::finished, 1, "重生之都市修仙");
    addNovel(CategoryKind::ongoing, 0, "万古神帝", "连载中的简介");
    addNovel(CategoryKind::ongoing, 0, "武动乾坤");
    open();
    showActive();
    clickEntry("斗破苍穹.rar");
    auto* label = control<QLabel>("标签1");
    auto* cover = control<PictureBox>("图片框1");
    // The synopsis and the cover's cacheKey are recorded so that every relisting step can prove
    // they were left untouched.
    const QString shownSynopsis = label->text();
    const qint64 shownCover = cover->picture().cacheKey();
    ASSERT_FALSE(cover->picture().isNull());

    auto* finishedBox = control<QComboBox>("完本类");
    auto* ongoingBox = control<QComboBox>("连载类");
    auto* fileBox = control<QListWidget>("文件框1");
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* folder;
        std::vector<ByteText> files;
        bool finishedShown;
    };
    // Ongoing 0 is 玄幻奇幻 with two novels. Down moves to the empty 武侠仙侠. Back on finished, index 0
    // 玄幻小说 is still current, and down then reaches 都市小说. Each combo keeps its own index across
    // switches.
    const Step steps[] = {
        {"单选框2", [this] { QTest::mouseClick(control<QRadioButton>("单选框2"), Qt::LeftButton); },
         "/小说/连载中/玄幻奇幻", gbkList({"万古神帝.rar", "武动乾坤.rar"}), false},
        {"连载类 down",
         [&] { QTest::keyClick(ongoingBox, Qt::Key_Down); },
         "/小说/连载中/武侠仙侠",
         {},
         false},
        {"单选框1", [this] { QTest::mouseClick(control<QRadioButton>("单选框1"), Qt::LeftButton); },
         "/小说/完本/玄幻小说", gbkList({"斗破苍穹.rar"}), true},
        {"完本类 down", [&] { QTest::keyClick(finishedBox, Qt::Key_Down); }, "/小说/完本/都市小说",
         gbkList({"重生之都市修仙.rar"}), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(browser_->folder(), underRun(step.folder));
        EXPECT_EQ(bytesOfItems(fileBox), step.files);
        std::vector<ByteText> titles;
        for (const ByteText& file : step.files)
            titles.push_back(textLeft(file, textLength(file) - 4));
        EXPECT_EQ(sorted(bytesOfItems(control<QListWidget>("列表框1"))), titles);
        EXPECT_EQ(!finishedBox->isHidden(), step.finishedShown);
        EXPECT_EQ(!ongoingBox->isHidden(), !step.finishedShown);
        // Focus returns to the file box after every switch.
        EXPECT_TRUE(fileBox->hasFocus());
        EXPECT_EQ(label->text(), shownSynopsis);
        EXPECT_EQ(cover->picture().cacheKey(), shownCover);
    }

    // The synopsis follows the kind shown: an ongoing novel's comes from the ongoing records.
    QTest::mouseClick(control<QRadioButton>("单选框2"), Qt::LeftButton);
    EXPECT_EQ(ongoingBox->currentText(), ui("武侠仙侠"));
    QTest::keyClick(ongoingBox, Qt::Key_Up);
    clickEntry("万古神帝.rar");
    EXPECT_EQ(label->text(), ui("万古神帝 简介：\n  连载中的简介"));
    // 万古神帝 has no cover, so the picture shown before is cleared.
    EXPECT_TRUE(cover->picture().isNull());
}

TEST_F(LibraryBrowserTest, PresetRunSelectsWithoutRunningTheHandlers) {
    addNovel(CategoryKind::finished, 0, "斗破苍穹");
    addNovel(CategoryKind::finished, 3, "黑道风云");
    addNovel(CategoryKind::ongoing, 2, "都市之王");
    struct Row {
        CategoryKind kind;
        int category;
        const char* folder;
        std::vector<ByteText> files;
    };
    const Row rows[] = {
        {CategoryKind::finished, 3, "/小说/完本/黑道小说", gbkList({"黑道风云.rar"})},
        {CategoryKind::ongoing, 2, "/小说/连载中/都市小说", gbkList({"都市之王.rar"})},
    };
    for (const Row& row : rows) {
        const bool finished = row.kind == CategoryKind::finished;
        SCOPED_TRACE(row.folder);
        // Reopened for each row so that each one starts from the creation state, listing finished
        // 0 with its single suggestion.
        open();
        const ByteText createdFolder = browser_->folder();
        auto* fileBox = control<QListWidget>("文件框1");
        auto* suggestions = control<QListWidget>("列表框1");
        const std::vector<ByteText> createdSuggestions = bytesOfItems(suggestions);
        ASSERT_EQ(createdSuggestions, gbkList({"斗破苍穹"}));

        // presetRun sets the radio buttons and the combo without running their handlers: the
        // folder stays as it was at creation.
        browser_->presetRun(row.kind, row.category);
        EXPECT_EQ(control<QRadioButton>("单选框1")->isChecked(), finished);
        EXPECT_EQ(control<QRadioButton>("单选框2")->isChecked(), !finished);
        auto* shownBox = control<QComboBox>(finished ? "完本类" : "连载类");
        auto* hiddenBox = control<QComboBox>(finished ? "连载类" : "完本类");
        EXPECT_EQ(shownBox->currentIndex(), row.category);
        EXPECT_FALSE(shownBox->isHidden());
        EXPECT_TRUE(hiddenBox->isHidden());
        EXPECT_EQ(browser_->folder(), createdFolder);

        // setFolder lists the chosen category's files, but the suggestions stay those built at
        // creation and the label stays empty.
        browser_->setFolder(layout().archiveDir(row.kind, categoryName(row.kind, row.category)));
        EXPECT_EQ(browser_->folder(), underRun(row.folder));
        EXPECT_EQ(bytesOfItems(fileBox), row.files);
        EXPECT_EQ(bytesOfItems(suggestions), createdSuggestions);
        EXPECT_TRUE(control<QLabel>("标签1")->text().isEmpty());
    }
}

TEST_F(LibraryBrowserTest, ClosingReportsOnceAndTheWindowGoes) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Esc in the file box",
         [this] { QTest::keyClick(control<QListWidget>("文件框1"), Qt::Key_Escape); }},
        {"Esc in the search box",
         [this] { QTest::keyClick(control<QLineEdit>("编辑框1"), Qt::Key_Escape); }},
        {"close box", [this] { browser_->close(); }},
    };
    // Each way of closing must report exactly once and hide the window. Deletion follows when
    // posted DeferredDelete events run, and it must not report a second time.
    for (const auto& [name, closeIt] : ways) {
        SCOPED_TRACE(name);
        closedCount_ = 0;
        open();
        showActive();
        closeIt();
        EXPECT_EQ(closedCount_, 1);
        EXPECT_FALSE(browser_ && browser_->isVisible());
        // Runs the pending deferred deletes, after which the QPointer reads as null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(browser_.isNull());
        EXPECT_EQ(closedCount_, 1);
    }
}

// A real archive of a short novel, as the harvest would have stored it.
ByteData novelArchive() {
    // A stored RAR5 archive holding one GBK text with two chapter headings, CRLF line ends and
    // full-width indents; the reader and the export later count its two chapters.
    return demo::writeStoredRar(
        demo::RarVersion::rar5,
        {{"风起.txt",
          gbk("第1章 风起\r\n　　风从北方来。\r\n第2章 云涌\r\n　　云也来了。\r\n").str()}});
}

TEST_F(LibraryBrowserTest, FileMenuReadsAndExportsTheSelectedNovel) {
    addNovel(CategoryKind::finished, 0, "风起", "北方的风。", QSize(120, 160));
    const ByteText archive = layout().archive(CategoryKind::finished,
                                              categoryName(CategoryKind::finished, 0), gbk("风起"));
    ASSERT_TRUE(writeFile(archive, novelArchive()));
    // A non-archive file beside the novel, on which both menu actions must be disabled.
    ASSERT_TRUE(writeFile(joinPath(layout().archiveDir(CategoryKind::finished,
                                                       categoryName(CategoryKind::finished, 0)),
                                   gbk("说明.txt")),
                          "x"));
    open();
    showActive();
    auto* box = control<QListWidget>("文件框1");
    auto* menu = control<QMenu>("文件菜单");
    ASSERT_NE(menu, nullptr);
    // Exactly two actions, read and export, in that order.
    ASSERT_EQ(menu->actions().size(), 2);
    QAction* read = menu->actions()[0];
    QAction* exportBook = menu->actions()[1];
    EXPECT_EQ(read->text(), ui("阅读"));
    EXPECT_EQ(exportBook->text(), ui("导出EPUB"));

    // The menu comes up over the entry it was asked on, and selects it; only a novel's archive
    // can be read or exported.
    const auto menuOn = [&](const char* name) {
        const QListWidgetItem* item = box->findItems(ui(name), Qt::MatchExactly).value(0);
        EXPECT_NE(item, nullptr) << name;
        emit box->customContextMenuRequested(box->visualItemRect(item).center());
        EXPECT_TRUE(fixture::waitFor([&] { return menu->isVisible(); }));
        EXPECT_EQ(box->currentItem(), item);
        menu->hide();
    };
    menuOn("说明.txt");
    EXPECT_FALSE(read->isEnabled());
    EXPECT_FALSE(exportBook->isEnabled());
    menuOn("风起.rar");
    EXPECT_TRUE(read->isEnabled());
    EXPECT_TRUE(exportBook->isEnabled());
    // Selecting still shows the synopsis, and the designed controls stay where they were.
    EXPECT_TRUE(control<QLabel>("标签1")->text().contains(ui("北方的风。")));
    EXPECT_EQ(box->geometry(), QRect(0, 24, 224, 192));

    // Reading opens a ReaderWindow that is a child of the browser but a window of its own,
    // positioned on the first of the two chapters.
    read->trigger();
    QPointer<ReaderWindow> reader = browser_->findChild<ReaderWindow*>();
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->isVisible());
    EXPECT_TRUE(reader->isWindow());
    EXPECT_EQ(reader->chapterCount(), 2);
    EXPECT_EQ(reader->currentChapter(), 0);
    // The reader takes the keyboard: Esc right away, where the keys go, closes the reader only.
    EXPECT_TRUE(fixture::waitFor([&] { return QApplication::activeWindow() == reader; }));
    ASSERT_TRUE(fixture::pressKeyInFocusWindow(Qt::Key_Escape));
    EXPECT_TRUE(fixture::waitFor([&] { return reader.isNull() || !reader->isVisible(); }));
    EXPECT_TRUE(browser_->isVisible());

    // The save dialog hook records the settings it was asked with and answers with a path in the
    // run directory, encoded as GBK.
    const std::string book = runDir_.filePath("风起.epub").toStdString();
    std::vector<SaveDialogSettings> asked;
    const auto answer = test_hooks::answerSaveDialogs([&](const SaveDialogSettings& settings) {
        asked.push_back(settings);
        return gbk(book);
    });
    exportBook->trigger();
    ASSERT_EQ(asked.size(), 1u);
    // The suggested name is the title plus ".epub".
    EXPECT_EQ(asked[0].fileName, gbk("风起.epub"));
    EXPECT_EQ(asked[0].defaultExtension, ByteText("epub"));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].style, MessageStyle::information);
    EXPECT_EQ(messages_[0].text, gbk("已导出《风起》（2 章）：") + gbk(book));
    // The exported book must pass epubcheck.
    EXPECT_TRUE(fixture::passesEpubcheck(book));

    // An archive cut short: the export says so before asking where to save, and writes nothing.
    ASSERT_TRUE(writeFile(archive, novelArchive().substr(0, 60)));
    std::remove(book.c_str());
    exportBook->trigger();
    EXPECT_EQ(asked.size(), 1u);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].style, MessageStyle::ok);
    EXPECT_TRUE(toQString(messages_[1].text).contains(ui("压缩文件不完整")));
    // fileSize of -1 shows that no book file was written.
    EXPECT_EQ(fileSize(gbk(book)), -1);
}

}  // namespace
}  // namespace lumora
