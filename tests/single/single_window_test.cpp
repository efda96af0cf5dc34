/*
 * Drives the single-book window with Qt test input, against the demo site or against a loopback
 * server the test fills itself, and checks what the window shows, fetches, caches and saves. Small
 * helpers find controls by their object names, read table cells as bytes, click buttons either
 * directly or through the window-system queue, and run actions from a 5 ms timer while a transfer
 * is waiting. SingleWindowTestBase holds a temporary run directory, the message-box recorders and
 * a save-dialog answerer fed from dialogAnswers. SingleWindowTest adds the demo site. OwnSiteTest
 * adds a server that answers from pages_ and from one cover picture. Each test opens the window,
 * then acts on it and compares the result with the catalogue or with the paths the server logged.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <qpa/qwindowsysteminterface.h>

#include "core/gbk.h"
#include "platform/desktop/event_pump.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/qt_text.h"
#include "platform/desktop/qt_translations.h"
#include "platform/desktop/save_dialog.h"
#include "platform/files.h"
#include "platform/http.h"
#include "single/main_window.h"
#include "single/transfer_progress.h"
#include "tests/platform/http_test_servers.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/caption_fit.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/listing_page_fixture.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/demo_site.h"
#include "widgets/designer.h"
#include "widgets/display_text.h"
#include "widgets/item_bytes.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using fixture::waitFor;

// Path prefix of every cover request. Served paths are counted by it. OwnSiteTest answers any
// longer path under it with its one picture and answers the bare prefix with 404.
constexpr const char* kCoverPrefix = "/dianzishu/UploadPic/";

// Forwards to fixture::control, so tests can write control<T>(window, name) with the object name
// the control was designed with.
template <typename Control>
Control* control(const QWidget* window, const char* name) {
    return fixture::control<Control>(window, name);
}

// The novel table. Its columns are title, author, download address and synopsis, in the order
// ControlsSitWhereTheyWereDesigned checks.
QTableWidget* novelList(const QWidget* window) {
    return control<QTableWidget>(window, "超级列表框1");
}

// Reads one column from top to bottom through itemBytes. GBK titles can then be compared with the
// catalogue's byte texts directly, without converting them through QString.
std::vector<ByteText> column(const QWidget* window, int index) {
    std::vector<ByteText> cells;
    QTableWidget* list = novelList(window);
    for (int row = 0; row < list->rowCount(); ++row)
        cells.push_back(itemBytes(list->item(row, index)));
    return cells;
}

std::vector<ByteText> titlesShown(const QWidget* window) {
    return column(window, 0);
}

// How many rows of the page whose first title is given the list holds so far (0 while it still
// holds another page).
int rowsOfPageShown(const QWidget* window, const ByteText& firstTitle) {
    QTableWidget* list = novelList(window);
    // Only row 0 is compared. While the list still starts with another page's title the answer is
    // 0. Once row 0 holds the given title, the row count is how far the new page has got.
    if (list->rowCount() == 0 || itemBytes(list->item(0, 0)) != firstTitle)
        return 0;
    return list->rowCount();
}

QString labelText(const QWidget* window, const char* name) {
    return control<QLabel>(window, name)->text();
}

// The click is delivered to the button at once. Its handler, and any show or download that handler
// starts with its own waits, has finished when this returns, so tests read results straight after.
void click(const QWidget* window, const char* name) {
    QTest::mouseClick(control<QAbstractButton>(window, name), Qt::LeftButton);
}

// Puts the text into 编辑框1 without typing it. Nothing changes in the list until a button is
// clicked.
void setPageBox(const QWidget* window, const char* text) {
    control<QLineEdit>(window, "编辑框1")->setText(ui(text));
}

// A click as the window system delivers it: it waits in the queue while a transfer runs and is
// handled at the next pause that takes input.
void clickFromWindowSystem(QWidget* button) {
    QWindow* window = button->window()->windowHandle();
    // An ASSERT in a void helper returns only from the helper. The caller carries on and the test
    // is already marked failed.
    ASSERT_NE(window, nullptr);
    // The point is taken in the top-level window's coordinates, because handleMouseEvent takes
    // points local to the QWindow. The global point is derived from the same point.
    const QPointF at = button->mapTo(button->window(), button->rect().center());
    // AsynchronousDelivery only queues the press. It is handled when an event loop next processes
    // window-system events, so a click made from inside a transfer's wait lands at its next pause,
    // as a real click would.
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
        QEvent::MouseButtonPress);
    // The release carries Qt::NoButton as the buttons still held and Qt::LeftButton as the button
    // that changed. Only a press followed by a release makes a click.
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, window->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
        QEvent::MouseButtonRelease);
}

// Runs act once, from the event loop, as soon as the condition holds (checked every 5 ms, also
// inside the waits of transfers).
class When {
public:
    When(std::function<bool()> condition, std::function<void()> act) {
        // The lambda captures this and the timer is a member. The When object must therefore
        // outlive the click that is meant to trigger it, and destroying it stops the polling.
        QObject::connect(&timer_, &QTimer::timeout, [this, condition, act] {
            // done_ is set and the timer stopped before act runs. act may enter a modal loop, such
            // as a message box or a dialog's key handling, in which this timer would fire again
            // and run act a second time.
            if (done_ || !condition())
                return;
            done_ = true;
            timer_.stop();
            act();
        });
        // The timer fires only while some event loop runs. In these tests that is inside the waits
        // of a click's show, download or dialog.
        timer_.start(5);
    }
    // Tells the test, after the click returned, whether the condition was ever met.
    bool done() const { return done_; }

private:
    QTimer timer_;
    bool done_ = false;
};

// Counts by prefix. Passing a full path counts that exact request and any longer path that begins
// with it.
int countStartingWith(const std::vector<std::string>& paths, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        paths.begin(), paths.end(), [&](const std::string& p) { return p.starts_with(prefix); }));
}

// A 40×52 picture of one colour, encoded as JPEG in memory, so the own site can serve real image
// bytes as a cover.
ByteData jpegBytes(QColor colour) {
    QImage image(40, 52, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

// What every window test has: a run directory, recorders for the message boxes and answers for
// the save dialog.
class SingleWindowTestBase : public ::testing::Test {
protected:
    // The temporary directory must exist before any test writes beneath it.
    void SetUp() override { ASSERT_FALSE(runDir.empty()); }
    // Closes every window so the next test starts with none. window is a QPointer and reads null
    // once its window is deleted.
    void TearDown() override { fixture::closeAllWindows(); }

    // Paths under the run directory. Tests use them to find the cover files and cached listing
    // pages the window writes.
    LibraryLayout layout() const { return LibraryLayout(ByteText(runDir)); }

    // The window is shown before start. start fetches and shows the first page before it returns,
    // which is why FirstScreenIsPageOneOfTheFirstFinishedCategory can read the list right after
    // open(). A second call replaces the pointer kept in window.
    SingleBookWindow* openWindow(const SiteProfile& profile) {
        window = new SingleBookWindow(ByteText(runDir), profile);
        window->show();
        window->start();
        return window;
    }

    // Failures that are tried again wait 10 ms instead of a second.
    const ScopedValue<HttpLimits> retries = setDefaultHttpLimits([] {
        HttpLimits limits;
        limits.retryPauseMs = 10;
        return limits;
    }());
    fixture::TemporaryDirectory temporary;
    // runDir binds to the string inside temporary, so it must stay declared after temporary:
    // members are built in declaration order.
    const std::string& runDir = temporary.path();
    QPointer<SingleBookWindow> window;
    fixture::DesktopRecorders desktop;
    // A reference into the recorder, so clearing asked clears the recorder's own list.
    std::vector<fixture::AskedMessage>& asked = desktop.asked;

    // The save dialog: each showing is recorded and answered from dialogAnswers in order
    // (Cancel once they run out); onDialog runs while the dialog is up.
    std::vector<SaveDialogSettings> dialogs;
    std::deque<ByteText> dialogAnswers;
    std::function<void()> onDialog;
    // The answerer stays installed for the fixture's lifetime. Tests that need the real dialog
    // install an empty answerer over it for their own scope.
    ScopedValue<test_hooks::SaveDialogAnswerer> dialogGuard =
        test_hooks::answerSaveDialogs([this](const SaveDialogSettings& settings) {
            dialogs.push_back(settings);
            if (onDialog)
                onDialog();
            // An empty ByteText is how Cancel is answered. The window then says 文件名不得为空！！, as
            // DownloadSavesTheSelectedArchiveWhereTheUserSays checks.
            if (dialogAnswers.empty())
                return ByteText();
            // Answers are used from the front, one for each showing of the dialog.
            const ByteText answer = dialogAnswers.front();
            dialogAnswers.pop_front();
            return answer;
        });
};

// Against the demo site.
class SingleWindowTest : public SingleWindowTestBase {
protected:
    void SetUp() override {
        SingleWindowTestBase::SetUp();
        // site.start(0) must report a positive port before any window is opened.
        ASSERT_GT(site.start(0), 0);
    }
    void TearDown() override {
        // Windows are closed before the site stops, so no window is left fetching from a stopped
        // server.
        SingleWindowTestBase::TearDown();
        site.stop();
    }

    SingleBookWindow* open() { return openWindow(site.profile()); }

    // The expected titles, straight from the catalogue page and in its order.
    std::vector<ByteText> titlesOn(CategoryKind kind, int index, int page) const {
        std::vector<ByteText> titles;
        for (const demo::NovelEntry& novel : site.catalogue().page(kind, index, page))
            titles.push_back(novel.title);
        return titles;
    }

    std::string listingPath(CategoryKind kind, int index, int page) const {
        const ByteText prefix = site.profile().category(kind, index).listingPrefix;
        const std::string base = site.profile().catalogueBase().str();
        // Keeps the part of the prefix after the catalogue base, then appends the page number and
        // .html. For example, a prefix of base + "/list_" and page 3 give "/list_3.html", which is
        // the form the site logs.
        return prefix.str().substr(base.size()) + std::to_string(page) + ".html";
    }

    // Counts the cover requests the demo site has served so far.
    int coverRequests() const { return countStartingWith(site.servedPaths(), kCoverPrefix); }

    demo::DemoSite site;
};

TEST_F(SingleWindowTestBase, ControlsSitWhereTheyWereDesigned) {
    // The window is shown but never started, and its profile points at port 1. Only its layout,
    // texts and lists are checked.
    SingleBookWindow designed(ByteText(runDir), SiteProfile(siteHostsAt("127.0.0.1:1")));
    designed.show();
    EXPECT_EQ(designed.windowTitle(), ui("Lumora-单本版    BY：Tamber"));
    EXPECT_EQ(designed.size(), clientSizeOf({853, 418}));
    EXPECT_EQ(designed.pos(), QPoint(50, 50));
    struct Case {
        const char* name;
        QRect place;
        const char* text;  // nullptr: not a text control
        bool visible;
    };
    // Each entry gives the control's name, its geometry in its parent, its caption (or nullptr)
    // and whether it is visible. 连载类 and both URL lists are hidden, and the two category lists lie
    // almost on top of each other.
    const Case cases[] = {
        {"超级列表框1", {0, 0, 568, 344}, nullptr, true},
        {"图片框1", {576, 8, 232, 216}, nullptr, true},
        {"标签4",
         {576, 240, 248, 104},
         "声明，小说采集于互联网，仅供参考，请24小时内删除，如喜欢请阅读正版！ ",
         true},
        {"单选框1", {8, 361, 48, 20}, "完本", true},
        {"单选框2", {72, 361, 56, 20}, "连载中", true},
        {"完本类", {152, 361, 96, 20}, nullptr, true},
        {"连载类", {153, 361, 96, 20}, nullptr, false},
        {"超级按钮4", {258, 361, 25, 20}, "<<", true},
        {"超级按钮1", {288, 361, 20, 20}, "<", true},
        {"超级按钮2", {312, 361, 20, 20}, ">", true},
        {"超级按钮3", {336, 361, 25, 20}, ">>", true},
        {"按钮1", {368, 361, 48, 20}, "跳转到", true},
        {"编辑框1", {424, 361, 32, 20}, "1", true},
        {"标签1", {464, 361, 32, 24}, "页", true},
        {"按钮2", {488, 352, 56, 32}, "下载", true},
        {"标签2", {548, 361, 140, 24}, "本类共计：", true},
        {"标签3", {698, 361, 118, 24}, "共：", true},
        {"完本网页", {152, 472, 264, 20}, nullptr, false},
        {"连载网页", {200, 528, 264, 20}, nullptr, false},
    };
    // A missing control stops the test. Captions are read through the generic "text" property, so
    // labels, buttons, radio buttons and line edits are compared the same way.
    for (const auto& c : cases) {
        QWidget* w = control<QWidget>(&designed, c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.place) << c.name;
        EXPECT_EQ(w->isVisible(), c.visible) << c.name;
        if (c.text) {
            EXPECT_EQ(w->property("text").toString(), ui(c.text)) << c.name;
        }
    }
    // The four paging buttons each carry a tooltip.
    const std::pair<const char*, const char*> tips[] = {{"超级按钮4", "首页"},
                                                        {"超级按钮1", "上一页"},
                                                        {"超级按钮2", "下一页"},
                                                        {"超级按钮3", "末页"}};
    for (const auto& [name, tip] : tips)
        EXPECT_EQ(control<QWidget>(&designed, name)->toolTip(), ui(tip)) << name;

    QTableWidget* list = novelList(&designed);
    const char* headers[] = {"小说名", "作者", "下载地址", "简介"};
    // The synopsis column is 1 pixel wide. The synopsis is shown in 标签4 instead.
    const int widths[] = {130, 80, 350, 1};
    ASSERT_EQ(list->columnCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list->horizontalHeaderItem(i)->text(), ui(headers[i]));
        EXPECT_EQ(list->columnWidth(i), widths[i]);
    }
    // The list starts empty, and 单选框1 is the kind checked at start.
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_TRUE(control<QRadioButton>(&designed, "单选框1")->isChecked());

    // The category lists and their URL lists, paired by index.
    const SiteProfile profile(siteHostsAt("127.0.0.1:1"));
    // For each kind, the name list and the URL list hold the profile's table in the same order, so
    // index i of one pairs with index i of the other. Only the URL list is editable.
    for (const auto& [kind, names, urls] :
         {std::tuple(CategoryKind::finished, "完本类", "完本网页"),
          std::tuple(CategoryKind::ongoing, "连载类", "连载网页")}) {
        auto* nameList = control<QComboBox>(&designed, names);
        auto* urlList = control<QComboBox>(&designed, urls);
        const auto& table = profile.categories(kind);
        ASSERT_EQ(nameList->count(), static_cast<int>(table.size()));
        ASSERT_EQ(urlList->count(), static_cast<int>(table.size()));
        EXPECT_FALSE(nameList->isEditable());
        EXPECT_TRUE(urlList->isEditable());
        EXPECT_EQ(nameList->currentIndex(), 0);
        EXPECT_EQ(urlList->currentIndex(), 0);
        for (int i = 0; i < nameList->count(); ++i) {
            EXPECT_EQ(itemBytes(nameList, i), table[static_cast<size_t>(i)].name);
            EXPECT_EQ(itemBytes(urlList, i), table[static_cast<size_t>(i)].listingPrefix);
        }
    }
}

TEST_F(SingleWindowTest, FirstScreenIsPageOneOfTheFirstFinishedCategory) {
    // Nothing exists under 小说 before the window opens, so the test shows that the window makes it.
    ASSERT_FALSE(fs::exists(runDir + "/小说"));
    open();
    const demo::CategoryListing& category = site.catalogue().category(CategoryKind::finished, 0);
    const auto novels = site.catalogue().page(CategoryKind::finished, 0, 1);
    // The first page holds 20 novels. The 21 requests expected below are these 20 covers plus the
    // one listing.
    ASSERT_EQ(novels.size(), 20u);

    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 0, 1));
    for (size_t i = 0; i < novels.size(); ++i) {
        const int row = static_cast<int>(i);
        EXPECT_EQ(itemBytes(novelList(window)->item(row, 1)), novels[i].author);
        // The download column is the site's download base, then the stem, then ".rar".
        EXPECT_EQ(itemBytes(novelList(window)->item(row, 2)),
                  site.profile().downloadBase() + novels[i].stem + ByteText(".rar"));
        EXPECT_EQ(itemBytes(novelList(window)->item(row, 3)), novels[i].synopsis);
    }
    // 标签2 gives the category's novel total and 标签3 its page count, both taken from the listing.
    EXPECT_EQ(labelText(window, "标签2"),
              ui("共计：") + QString::number(category.total) + ui("本小说"));
    EXPECT_EQ(labelText(window, "标签3"),
              ui("本类共：") + QString::number(category.pageCount()) + ui("页"));
    EXPECT_EQ(window->shownPage(), 1);
    EXPECT_EQ(window->lastPage(), category.pageCount());

    // One listing request, then one cover request per block, several in flight at once; the
    // page is cached without a directory of its own, and the covers directory was made for the
    // covers.
    const auto served = site.servedPaths();
    ASSERT_EQ(served.size(), 21u);
    EXPECT_EQ(served[0], listingPath(CategoryKind::finished, 0, 1));
    // Covers are compared as a multiset, because several requests are in flight at once and can
    // arrive in any order.
    std::multiset<std::string> covers(served.begin() + 1, served.end()), expectedCovers;
    for (size_t i = 0; i < novels.size(); ++i)
        expectedCovers.insert(kCoverPrefix + novels[i].coverPath.str());
    EXPECT_EQ(covers, expectedCovers);
    // The page is cached as the category name plus the page number plus .html, directly in 缓存 and
    // not in a directory of the category.
    EXPECT_TRUE(fs::is_regular_file(runDir + "/缓存/玄幻小说1.html"));
    EXPECT_FALSE(fs::exists(runDir + "/缓存/玄幻小说"));
    for (const demo::NovelEntry& novel : novels) {
        // Each cover file holds exactly what a fresh GET of its URL returns.
        EXPECT_EQ(readFile(layout().cover(novel.title)),
                  httpGet(site.profile().coverUrl(novel.coverPath)))
            << novel.title;
    }
}

TEST_F(SingleWindowTest, EveryCaptionFitsItsControl) {
    open();
    // captionsThatDoNotFit returns the name of every control whose caption is cut off, so the
    // expected result is an empty list.
    EXPECT_EQ(fixture::captionsThatDoNotFit(window), std::vector<std::string>{});
}

TEST_F(SingleWindowTest, SelectingARowShowsItsCoverAndSynopsis) {
    open();
    const auto novels = site.catalogue().page(CategoryKind::finished, 0, 1);
    const int emptySynopsis = site.catalogue().hardCases().emptySynopsis;
    auto* cover = control<PictureBox>(window, "图片框1");
    auto* synopsis = control<QLabel>(window, "标签4");
    QTableWidget* list = novelList(window);
    for (int row = 0; row < static_cast<int>(novels.size()); ++row) {
        const demo::NovelEntry& novel = novels[static_cast<size_t>(row)];
        // setCurrentCell selects the row as well as making it current, which is what makes the
        // window show its cover and synopsis.
        list->setCurrentCell(row, 0);
        EXPECT_FALSE(cover->picture().isNull()) << novel.title;
        EXPECT_EQ(synopsis->text(), displayText(novel.synopsis)) << novel.title;
        // The novel with an empty synopsis shows an empty label, not the disclaimer.
        if (novel.ordinal == emptySynopsis) {
            EXPECT_TRUE(synopsis->text().isEmpty());
        }
    }
    // A row whose cover file has gone clears the picture and still shows the synopsis.
    ASSERT_TRUE(
        fs::remove(runDir + "/小说/jpg/" + gbkToUtf8Lenient(novels[2].title.str()) + ".jpg"));
    list->setCurrentCell(2, 0);
    // Re-selecting the row after its file is removed clears the picture. The cover is read from
    // its file on each selection, not kept from the earlier one.
    EXPECT_TRUE(cover->picture().isNull());
    EXPECT_EQ(synopsis->text(), displayText(novels[2].synopsis));
}

TEST_F(SingleWindowTest, OnlyARowTheUserSelectsShowsItsNovel) {
    open();
    const auto novels = site.catalogue().page(CategoryKind::finished, 0, 1);
    auto* cover = control<PictureBox>(window, "图片框1");
    auto* synopsis = control<QLabel>(window, "标签4");
    const QString disclaimer = synopsis->text();
    QTableWidget* list = novelList(window);
    // The focus coming back to the list, as after a message box or the progress window, makes
    // row 0 current without selecting it: nothing is shown, and 下载 has no title to propose.
    QFocusEvent focusBack(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    // sendEvent delivers the focus event synchronously, so its effect can be checked on the next
    // line.
    QApplication::sendEvent(list, &focusBack);
    ASSERT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(cover->picture().isNull());
    EXPECT_EQ(synopsis->text(), disclaimer);

    // A click on a row, then the arrow key: each row the user selects shows its novel.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(2, 0)).center());
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(synopsis->text(), displayText(novels[2].synopsis));
    EXPECT_FALSE(cover->picture().isNull());
    // The arrow key moves both the current row and the selection to row 3.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(synopsis->text(), displayText(novels[3].synopsis));
}

TEST_F(SingleWindowTest, ACachedPageIsNotFetchedAgainButItsCoversAre) {
    open();
    // Cleared so that only the requests of this click are counted.
    site.clearServedPaths();
    click(window, "按钮1");  // 跳转到 page 1 again
    auto served = site.servedPaths();
    // Twenty requests, all of them covers, and no listing: the page came from the cache.
    EXPECT_EQ(served.size(), 20u);
    EXPECT_EQ(countStartingWith(served, kCoverPrefix), 20);
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 0, 1));

    // Closing deletes the cache (the batch edition's pages too) and keeps the covers; the next
    // start fetches the page again.
    ASSERT_TRUE(fs::create_directories(runDir + "/缓存/玄幻小说"));
    ASSERT_TRUE(writeFile(layout().listingPage(gbk("玄幻小说"), 1), "batch page"));
    window->close();
    // Closing schedules the window's deletion. window reads null only after the posted deferred
    // deletes have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(fs::exists(runDir + "/缓存"));
    // Only non-empty cover paths are collected, because a title that can name no file has an empty
    // one. The set also merges titles that lead to the same file.
    std::set<std::string> coverFiles;
    for (const demo::NovelEntry& novel : site.catalogue().page(CategoryKind::finished, 0, 1)) {
        if (!layout().cover(novel.title).empty())
            coverFiles.insert(layout().cover(novel.title).str());
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(runDir + "/小说/jpg"), {}),
              static_cast<long>(coverFiles.size()));
    site.clearServedPaths();
    open();
    served = site.servedPaths();
    ASSERT_FALSE(served.empty());
    // After a restart, the first request is the listing again: the cache went with the close.
    EXPECT_EQ(served[0], listingPath(CategoryKind::finished, 0, 1));
}

TEST_F(SingleWindowTest, KindAndCategorySwitchesKeepEachKindsSelection) {
    open();
    auto* finished = control<QComboBox>(window, "完本类");
    auto* ongoing = control<QComboBox>(window, "连载类");
    // Key_Down on a focused combo box changes its index and emits activated, the signal the window
    // acts on. A plain setCurrentIndex does not emit it.
    finished->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(finished, Qt::Key_Down);
    // The URL list follows the name list's index.
    EXPECT_EQ(control<QComboBox>(window, "完本网页")->currentIndex(), 3);
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 3, 1));
    setPageBox(window, "2");
    click(window, "按钮1");
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 3, 2));

    // Switching the kind resets the page box to 1 and shows page 1 of that kind's current
    // category. Here that is the first ongoing category, whose page has 12 rows.
    click(window, "单选框2");
    EXPECT_TRUE(ongoing->isVisible());
    EXPECT_FALSE(finished->isVisible());
    EXPECT_EQ(control<QLineEdit>(window, "编辑框1")->text(), ui("1"));
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::ongoing, 0, 1));
    EXPECT_EQ(novelList(window)->rowCount(), 12);
    // Ongoing 都市小说 shares its name, and so its cache file name, with the finished category
    // shown before: it must still show its own page.
    ongoing->setFocus();
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(ongoing, Qt::Key_Down);
    EXPECT_EQ(control<QComboBox>(window, "连载网页")->currentIndex(), 2);
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::ongoing, 2, 1));
    const demo::CategoryListing& ongoingCategory =
        site.catalogue().category(CategoryKind::ongoing, 2);
    EXPECT_EQ(labelText(window, "标签3"),
              ui("本类共：") + QString::number(ongoingCategory.pageCount()) + ui("页"));

    // Back to 完本: page 1 of the category last chosen there.
    click(window, "单选框1");
    EXPECT_TRUE(finished->isVisible());
    EXPECT_FALSE(ongoing->isVisible());
    EXPECT_EQ(control<QLineEdit>(window, "编辑框1")->text(), ui("1"));
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 3, 1));

    // The kind already selected still runs its switch; the page is cached by now.
    setPageBox(window, "2");
    click(window, "按钮1");
    // Cleared after page 2 is shown, so the counts below cover only the second click on 单选框1. All
    // 20 requests are covers, so page 1 came from the cache.
    site.clearServedPaths();
    click(window, "单选框1");
    EXPECT_EQ(control<QLineEdit>(window, "编辑框1")->text(), ui("1"));
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 3, 1));
    EXPECT_EQ(countStartingWith(site.servedPaths(), kCoverPrefix), 20);
    EXPECT_EQ(site.servedPaths().size(), 20u);
}

TEST_F(SingleWindowTest, AClickDuringASlowShowReplacesIt) {
    open();
    // 25 ms for each request makes a show last long enough for a queued click to land inside it.
    site.setLatency(25);
    site.clearServedPaths();
    // Page 2 is being shown when ">" is clicked: the box then reads 2, so page 3 is asked for.
    const ByteText page2First = titlesOn(CategoryKind::finished, 0, 2)[0];
    // Once page 2 has three rows, ">" is clicked through the window-system queue. The window
    // handles that click inside page 2's show.
    When clickNext([&] { return rowsOfPageShown(window, page2First) >= 3; },
                   [&] { clickFromWindowSystem(control<QWidget>(window, "超级按钮2")); });
    setPageBox(window, "2");
    click(window, "按钮1");
    EXPECT_TRUE(clickNext.done());
    // No show is still running when the outer click returns, so the show of page 3 has finished
    // too.
    EXPECT_FALSE(window->showingPage());
    EXPECT_EQ(window->shownPage(), 3);
    EXPECT_EQ(control<QLineEdit>(window, "编辑框1")->text(), ui("3"));
    // Exactly page 3's rows: page 2's show stopped at its next block.
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 0, 3));
    const auto served = site.servedPaths();
    int page2Covers = 0;
    for (const demo::NovelEntry& novel : site.catalogue().page(CategoryKind::finished, 0, 2))
        page2Covers += countStartingWith(served, kCoverPrefix + novel.coverPath.str());
    // The page-2 rows shown before the switch got their covers, but fewer than all 20 were asked
    // for.
    EXPECT_GE(page2Covers, 3);
    EXPECT_LT(page2Covers, 20);
}

TEST_F(SingleWindowTest, ADownloadClickedDuringAShowWaitsForItsEnd) {
    open();
    site.setLatency(25);
    const ByteText firstTitle = titlesOn(CategoryKind::finished, 0, 2)[0];
    const demo::NovelEntry& first = site.catalogue().page(CategoryKind::finished, 0, 2)[0];
    int rowsWhenAsked = -1;
    bool showingWhenAsked = true;
    // Records the list and the show state at the moment the save dialog appears.
    onDialog = [&] {
        rowsWhenAsked = novelList(window)->rowCount();
        showingWhenAsked = window->showingPage();
    };
    dialogAnswers = {ByteText(runDir + "/first")};
    // Once page 2 has two rows, row 0 is selected and a click on 下载 is queued through the window
    // system.
    When download([&] { return rowsOfPageShown(window, firstTitle) >= 2; },
                  [&] {
                      novelList(window)->setCurrentCell(0, 0);
                      clickFromWindowSystem(control<QWidget>(window, "按钮2"));
                  });
    setPageBox(window, "2");
    click(window, "按钮1");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].fileName, firstTitle);
    // The dialog appeared only after the show had ended, with all 20 rows listed.
    EXPECT_FALSE(showingWhenAsked);
    EXPECT_EQ(rowsWhenAsked, 20);
    // The answer "first" was saved as first.rar, at the archive's full size.
    EXPECT_EQ(fileSize(ByteText(runDir + "/first.rar")), first.archiveSize);
}

TEST_F(SingleWindowTest, DownloadSavesTheSelectedArchiveWhereTheUserSays) {
    open();
    const demo::NovelEntry& novel = site.catalogue().page(CategoryKind::finished, 0, 1)[4];
    const ByteData archive = httpGet(site.profile().archiveUrl(novel.stem));
    // Fetched directly, as the reference for every saved file below.
    ASSERT_EQ(static_cast<int>(archive.size()), novel.archiveSize);
    novelList(window)->setCurrentCell(4, 0);

    struct Case {
        const char* answer;  // relative to the run directory; nullptr: Cancel
        const char* savedAs;
    };
    // The suffix is always added, even to a name with its own extension: "kept.dat" becomes
    // kept.dat.rar.
    const Case cases[] = {
        {"abc", "abc.rar"},
        {"kept.dat", "kept.dat.rar"},
        {"书名", "书名.rar"},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        asked.clear();
        if (c.answer)
            dialogAnswers = {gbk(runDir + "/" + c.answer)};
        click(window, "按钮2");
        ASSERT_EQ(dialogs.size(), 1u);
        SaveDialogSettings expected;
        expected.directory = ByteText(runDir);
        expected.fileName = novel.title;
        expected.typeEntry = gbk("压缩文件（*.rar）");
        expected.defaultExtension = ByteText("rar");
        expected.overwritePrompt = true;
        expected.createPrompt = true;
        // Directory, proposed name, file type entry, default extension and both prompts, identical
        // for every showing.
        EXPECT_EQ(dialogs[0], expected);
        if (c.savedAs) {
            EXPECT_TRUE(asked.empty()) << c.answer;
            EXPECT_EQ(readFile(gbk(runDir + "/" + c.savedAs)), archive) << c.answer;
        } else {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text, gbk("文件名不得为空！！"));
            EXPECT_EQ(asked[0].style, MessageStyle::ok);
        }
    }
    // Cancel wrote nothing: the run directory holds the three archives and the program's own.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(runDir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Besides the three archives, the run directory holds only the program's own 小说 and 缓存.
    EXPECT_EQ(names,
              (std::vector<std::string>{"abc.rar", "kept.dat.rar", "书名.rar", "小说", "缓存"}));
    // The list, the page and the selection stay as they were.
    EXPECT_EQ(novelList(window)->currentRow(), 4);
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 0, 1));
}

TEST_F(SingleWindowTest, AFailedDownloadSaysSoAndLeavesTheChosenFileAlone) {
    open();
    novelList(window)->setCurrentCell(1, 0);
    struct Case {
        const char* name;
        demo::FaultRule fault;
        bool existing;  // a file at the chosen path before
        const char* message = "下载失败：没有收到完整的压缩文件，所选的文件没有写入。";
    };
    const Case cases[] = {
        {"error status", {demo::Resource::archive, demo::FaultKind::errorStatus, 1, 0, 500}, true},
        {"broken off", {demo::Resource::archive, demo::FaultKind::truncate, 1}, true},
        {"broken off, new file", {demo::Resource::archive, demo::FaultKind::truncate, 1}, false},
        // Whole transfers of the archive's size that are not whole archives.
        {"archive cut short",
         {demo::Resource::archive, demo::FaultKind::cutArchive, 1},
         true,
         "下载失败：网站发来的不是完整的压缩文件（压缩文件不完整），所选的文件没有写入。"},
        {"html page, new file",
         {demo::Resource::archive, demo::FaultKind::htmlArchive, 1},
         false,
         "下载失败：网站发来的不是完整的压缩文件（不是压缩文件），所选的文件没有写入。"},
    };
    for (const auto& c : cases) {
        // One fault for each case. The same row, selected once above, is downloaded each time.
        site.setFaults({c.fault});
        asked.clear();
        const std::string chosen = runDir + "/chosen.rar";
        // Removes the file left by the previous case, then writes it again only for the cases that
        // have a file there before.
        fs::remove(chosen);
        if (c.existing) {
            ASSERT_TRUE(writeFile(ByteText(chosen), "what was there"));
        }
        dialogAnswers = {ByteText(chosen)};
        click(window, "按钮2");
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].text, gbk(c.message)) << c.name;
        EXPECT_EQ(asked[0].style, MessageStyle::information);
        if (c.existing) {
            EXPECT_EQ(readFile(ByteText(chosen)), "what was there") << c.name;
        } else {
            EXPECT_FALSE(fs::exists(chosen)) << c.name;
        }
        // No temporary file is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(runDir), {}), c.existing ? 3 : 2) << c.name;
    }
    // Pressing 下载 with no row selected says so before any dialog, and fetches nothing.
    site.setFaults({});
    // Clears the selection. The current cell may stay, but the window goes by the selection and
    // asks for one first.
    novelList(window)->clearSelection();
    asked.clear();
    const size_t dialogsBefore = dialogs.size();
    click(window, "按钮2");
    EXPECT_EQ(dialogs.size(), dialogsBefore);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, gbk("没有选中小说：请先在列表中点选一篇小说，再点“下载”。"));
    EXPECT_EQ(asked[0].style, MessageStyle::ok);
}

// A person saves a novel: 下载, a new name typed into the save dialog and Return, Return again on
// its question whether to create the file (是 is the default). No answer hook: the keys go to the
// dialog and the box actually shown. A title with dots still gets the type's suffix.
TEST_F(SingleWindowTest, ASaveDialogAnsweredWithTheKeyboardSavesTheArchive) {
    // Empty answerers replace both hooks for this test's scope, so the real dialog and the real
    // box are shown.
    const auto noDialogHook = test_hooks::answerSaveDialogs({});
    const auto noBoxHook = test_hooks::answerMessageBoxes({});
    open();
    const demo::NovelEntry& novel = site.catalogue().page(CategoryKind::finished, 0, 1)[4];
    const ByteData archive = httpGet(site.profile().archiveUrl(novel.stem));
    novelList(window)->setCurrentCell(4, 0);
    QString createQuestion;
    bool yesIsDefault = false;
    // Polls until the active modal widget is a QFileDialog. The name edit is found by its object
    // name, and the typed name replaces whatever was proposed.
    When typeName(
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
        [] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->selectAll();
            QTest::keyClicks(name, "jianghu.vol1");
            QTest::keyClick(name, Qt::Key_Return);
        });
    // Records the create question and whether Yes is the default, then presses Return on the box.
    When confirm(
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
        [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            createQuestion = box->text();
            yesIsDefault = box->defaultButton() != nullptr &&
                           box->defaultButton() == box->button(QMessageBox::Yes);
            QTest::keyClick(box, Qt::Key_Return);
        });
    // Returns only after both modal loops have ended and the download has finished.
    click(window, "按钮2");
    EXPECT_TRUE(typeName.done());
    EXPECT_TRUE(confirm.done());
    EXPECT_EQ(createQuestion, ui("jianghu.vol1.rar 不存在。\n要创建该文件吗？"));
    EXPECT_TRUE(yesIsDefault);
    EXPECT_EQ(readFile(gbk(runDir + "/jianghu.vol1.rar")), archive);
}

// A name typed without the suffix names a file that exists once the suffix is added: the dialog
// cannot know, so the replace question comes after it, with 否 as its default. Answered with the
// mouse: 否 leaves the file and goes back to the dialog (Esc cancels it), 是 replaces it. The
// dialog's list gives its dates in Chinese whatever the system's locale.
TEST_F(SingleWindowTest, AnExistingFileReachedThroughTheAddedSuffixIsReplacedOnlyWhenAsked) {
    const auto noDialogHook = test_hooks::answerSaveDialogs({});
    const auto noBoxHook = test_hooks::answerMessageBoxes({});
    // Qt's translations are installed so that the dialog's texts and its date column are in
    // Chinese. A null translator stops the test.
    const std::unique_ptr<QTranslator> translator(installQtTranslations());
    ASSERT_NE(translator, nullptr);
    open();
    const demo::NovelEntry& novel = site.catalogue().page(CategoryKind::finished, 0, 1)[4];
    const ByteData archive = httpGet(site.profile().archiveUrl(novel.stem));
    // The target already exists under the name with the suffix added, so the dialog itself cannot
    // see the clash.
    const ByteText target = gbk(runDir + "/jianghu.vol1.rar");
    ASSERT_TRUE(writeFile(target, "what was there"));
    novelList(window)->setCurrentCell(4, 0);
    const auto activeDialog = [] {
        return qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    };
    const auto activeBox = [] {
        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    };
    const auto typeName = [&] {
        auto* name = activeDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->selectAll();
        QTest::keyClicks(name, "jianghu.vol1");
        QTest::keyClick(name, Qt::Key_Return);
    };
    const auto clickButton = [](QMessageBox* box, QMessageBox::StandardButton which) {
        QAbstractButton* button = box->button(which);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // The first round answers No and the second answers Yes, each with a fresh set of triggers.
    for (const bool replace : {false, true}) {
        QString question;
        bool noIsDefault = false;
        QStringList dates;
        When type([&] { return activeDialog() != nullptr; }, typeName);
        // Waits until the name has been typed, so that it answers the replace question and not
        // some other box.
        When answer([&] { return type.done() && activeBox() != nullptr; },
                    [&] {
                        QMessageBox* box = activeBox();
                        question = box->text();
                        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
                        clickButton(box, replace ? QMessageBox::Yes : QMessageBox::No);
                    });
        // Back in the dialog after 否: its list, loaded by now, is read, and Esc closes it.
        When close(
            [&] {
                // Waits for the dialog's tree view to list the directory again after No. Reading
                // the dates earlier could find an empty model.
                auto* list = activeDialog() ? activeDialog()->findChild<QTreeView*>() : nullptr;
                return answer.done() && list != nullptr &&
                       list->model()->rowCount(list->rootIndex()) > 0;
            },
            [&] {
                auto* list = activeDialog()->findChild<QTreeView*>();
                for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
                    dates << list->model()->index(row, 3, list->rootIndex()).data().toString();
                QTest::keyClick(activeDialog(), Qt::Key_Escape);
            });
        // A dialog closed without a name is said in a box, which Return closes.
        QString afterCancel;
        // The box that follows a dialog closed without a name. Return closes it.
        When acknowledge([&] { return close.done() && activeBox() != nullptr; },
                         [&] {
                             afterCancel = activeBox()->text();
                             QTest::keyClick(activeBox(), Qt::Key_Return);
                         });
        click(window, "按钮2");
        EXPECT_TRUE(answer.done()) << replace;
        EXPECT_EQ(question, ui("jianghu.vol1.rar 已存在。\n您想要替换它吗？"));
        EXPECT_TRUE(noIsDefault);
        if (replace) {
            // After Yes the dialog closed at once, so the Esc trigger never ran.
            EXPECT_FALSE(close.done());
            EXPECT_EQ(readFile(target), archive);
        } else {
            EXPECT_TRUE(close.done());
            EXPECT_EQ(afterCancel, ui("文件名不得为空！！"));
            EXPECT_EQ(readFile(target), "what was there");
            ASSERT_FALSE(dates.isEmpty());
            for (const QString& date : dates) {
                // Each date holds "/" or "年" and no Latin letter.
                EXPECT_TRUE(date.contains(QString::fromUtf8("/")) ||
                            date.contains(QString::fromUtf8("年")))
                    << date.toStdString();
                EXPECT_FALSE(date.contains(QRegularExpression("[A-Za-z]"))) << date.toStdString();
            }
        }
    }
}

// The cover and synopsis belong to the selected row: a new page or another category, which
// leave no row selected, take them away.
TEST_F(SingleWindowTest, CoverAndSynopsisGoWithTheSelection) {
    open();
    auto* cover = control<PictureBox>(window, "图片框1");
    auto* synopsis = control<QLabel>(window, "标签4");
    const QString disclaimer = synopsis->text();
    QTableWidget* list = novelList(window);
    // Clicks row 2 and checks that its cover and synopsis are shown before each change of page or
    // category.
    const auto select = [&] {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(2, 0)).center());
        ASSERT_FALSE(cover->picture().isNull());
        ASSERT_NE(synopsis->text(), disclaimer);
    };
    select();
    // Paging to ">" leaves no row selected, so the picture is cleared and the disclaimer comes
    // back.
    click(window, "超级按钮2");  // >
    EXPECT_EQ(window->shownPage(), 2);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(cover->picture().isNull());
    EXPECT_EQ(synopsis->text(), disclaimer);
    select();
    auto* categories = control<QComboBox>(window, "完本类");
    // setCurrentIndex alone does not emit activated. The test emits it to run the handler, as a
    // user's choice would.
    categories->setCurrentIndex(1);
    emit categories->activated(1);
    EXPECT_TRUE(cover->picture().isNull());
    EXPECT_EQ(synopsis->text(), disclaimer);
}

TEST_F(SingleWindowTest, AFailedCoverRequestKeepsTheCoverFile) {
    const auto novels = site.catalogue().page(CategoryKind::finished, 1, 1);
    // The covers directory is made first, so an old cover file can be put in place before the
    // window opens.
    ASSERT_TRUE(fs::create_directories(runDir + "/小说/jpg"));
    const ByteText kept = layout().cover(novels[0].title);
    const ByteText fresh = layout().cover(novels[1].title);
    ASSERT_TRUE(writeFile(kept, "old cover"));
    // Each fault is tried in turn. The window is opened only on the first pass and reused after.
    for (const auto& fault :
         {demo::FaultRule{demo::Resource::cover, demo::FaultKind::errorStatus, 1},
          demo::FaultRule{demo::Resource::cover, demo::FaultKind::truncate, 1}}) {
        site.setFaults({fault});
        if (!window)
            open();
        // The kind's switch pairs the URL list with a category chosen without its handler.
        control<QComboBox>(window, "完本类")->setCurrentIndex(1);
        // Clicking the checked kind still runs its switch, which shows page 1 of category 1.
        click(window, "单选框1");
        EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 1, 1));
        EXPECT_EQ(readFile(kept), "old cover");
        // fileSize gives -1 because no file was written for that cover.
        EXPECT_EQ(fileSize(fresh), -1);
    }
}

// A site that does not answer is said once at the start, not shown as an empty page.
TEST_F(SingleWindowTestBase, AnUnreachableSiteIsSaidOnce) {
    // A port on which connections are refused.
    http_fixture::RefusingPort refusing;
    ASSERT_GT(refusing.port(), 0);
    HttpLimits quick;
    quick.retryPauseMs = 10;
    const auto limits = setDefaultHttpLimits(quick);
    const std::string host = "127.0.0.1:" + std::to_string(refusing.port());
    openWindow(SiteProfile(siteHostsAt(host)));
    // One message at the start, not one per retry or per cover.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, gbk("无法连接网站：") + ByteText(host));
    EXPECT_EQ(novelList(window)->rowCount(), 0);
    // 标签2 keeps its designed caption, since no total came from the site.
    EXPECT_EQ(labelText(window, "标签2"), ui("本类共计："));
    EXPECT_FALSE(fs::exists(runDir + "/缓存/玄幻小说1.html"));
}

// The covers of a page are asked for together: with a slow site the show waits about as long as
// a few requests, not one request per row, and the rows still come in page order.
TEST_F(SingleWindowTest, ThePagesCoversAreFetchedTogether) {
    constexpr int kLatencyMs = 150;
    open();
    const std::vector<ByteText> pageTwo = titlesOn(CategoryKind::finished, 0, 2);
    setPageBox(window, "2");
    // This first click shows page 2 and caches it. The timed click below shows the cached page.
    click(window, "按钮1");  // cached now
    ASSERT_EQ(titlesShown(window), pageTwo);
    site.setLatency(kLatencyMs);
    site.clearServedPaths();
    // Only the timed show waits on the site, for its 20 cover requests of 150 ms each.
    const auto start = std::chrono::steady_clock::now();
    click(window, "按钮1");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(titlesShown(window), pageTwo);
    EXPECT_EQ(coverRequests(), 20);
    // One after another it takes 20 latencies; four at a time about 5.
    EXPECT_LT(took, std::chrono::milliseconds(12 * kLatencyMs));
}

TEST_F(SingleWindowTest, ADownloadThatTakesLongShowsItsProgress) {
    open();
    const demo::NovelEntry& novel = site.catalogue().page(CategoryKind::finished, 0, 1)[3];
    // About a second and a half in thirty pieces.
    demo::FaultRule slow{demo::Resource::archive, demo::FaultKind::slow, 1};
    // Thirty chunks of at least 1 byte each, 50 ms apart.
    slow.chunkBytes = std::max(novel.archiveSize / 30, 1);
    slow.delayMs = 50;
    site.setFaults({slow});
    novelList(window)->setCurrentCell(3, 0);
    dialogAnswers = {ByteText(runDir + "/slow")};

    // The progress window is a child that exists before any download starts.
    auto* progress = window->findChild<TransferProgressWindow*>();
    ASSERT_NE(progress, nullptr);
    std::vector<QString> seen;
    QTimer sample;
    // Records each new figures text seen while the window is visible.
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (progress->isVisible() && (seen.empty() || seen.back() != progress->figures()))
            seen.push_back(progress->figures());
    });
    sample.start(20);
    click(window, "按钮2");
    sample.stop();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(fileSize(ByteText(runDir + "/slow.rar")), novel.archiveSize);
    // Several figures, each of the whole length the server announced, while the window lived.
    ASSERT_GE(seen.size(), 3u);
    // The part after the first "，" of the text for a complete transfer is the total, which every
    // figure must end with.
    const QString total = progressText({novel.archiveSize, novel.archiveSize}).section(ui("，"), 1);
    for (const QString& figures : seen)
        EXPECT_TRUE(figures.startsWith(ui("已接收 ")) && figures.endsWith(total))
            << figures.toStdString();

    // A quick download shows nothing.
    site.setFaults({});
    seen.clear();
    dialogAnswers = {ByteText(runDir + "/quick")};
    // Sampled every 5 ms, yet a quick download still shows nothing.
    sample.start(5);
    click(window, "按钮2");
    sample.stop();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(fileSize(ByteText(runDir + "/quick.rar")), novel.archiveSize);
}

TEST_F(SingleWindowTest, ASlowListingPageShowsItsProgress) {
    open();
    // The listing is sent in 2048-byte chunks, 60 ms apart.
    demo::FaultRule slow{demo::Resource::listing, demo::FaultKind::slow, 1, 2};
    slow.chunkBytes = 2048;
    slow.delayMs = 60;
    site.setFaults({slow});
    auto* progress = window->findChild<TransferProgressWindow*>();
    ASSERT_NE(progress, nullptr);
    QString shownWhat;
    int shown = 0;
    QTimer sample;
    // Counts the samples taken while the progress window is visible, and records what it names.
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (progress->isVisible()) {
            shownWhat = progress->what();
            ++shown;
        }
    });
    sample.start(20);
    setPageBox(window, "2");
    click(window, "按钮1");
    sample.stop();
    // More than two samples means the window stayed visible for longer than about 40 ms.
    EXPECT_GT(shown, 2);
    EXPECT_EQ(shownWhat, ui("正在读取玄幻小说第2页"));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(titlesShown(window), titlesOn(CategoryKind::finished, 0, 2));
}

TEST_F(SingleWindowTest, ClosingDuringAShowWaitsForItsNextBlock) {
    open();
    site.setLatency(25);
    site.clearServedPaths();
    const ByteText page2First = titlesOn(CategoryKind::finished, 0, 2)[0];
    // Closes the window from inside the show, once page 2 has two rows.
    When closeSoon([&] { return rowsOfPageShown(window, page2First) >= 2; },
                   [&] { window->close(); });
    setPageBox(window, "2");
    click(window, "按钮1");
    // The close happened inside the show. Flushing the deferred deletes then destroys the window
    // and its cache.
    EXPECT_TRUE(closeSoon.done());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(fs::exists(runDir + "/缓存"));
    // Fewer than 20 cover requests: the show ended at its next block.
    EXPECT_LT(countStartingWith(site.servedPaths(), kCoverPrefix), 20);
}

TEST_F(SingleWindowTest, HostileTitlesAreListedAndNameNoFileOutsideTheCovers) {
    open();
    // The index is set without the handler running. The kind's switch below pairs the URL list
    // with it.
    control<QComboBox>(window, "连载类")->setCurrentIndex(7);
    click(window, "单选框2");
    const demo::HardCases& hard = site.catalogue().hardCases();
    // The three pages with the catalogue's hard cases, each shown in turn.
    for (const int page : {hard.controlCharacterPage, hard.codePagePage, hard.zeroBytePage}) {
        setPageBox(window, std::to_string(page).c_str());
        click(window, "按钮1");
        // The page with a zero byte ends inside a title: no novel is cut from it.
        const std::vector<ByteText> expected = page == hard.zeroBytePage
                                                   ? std::vector<ByteText>{}
                                                   : titlesOn(CategoryKind::ongoing, 7, page);
        EXPECT_EQ(titlesShown(window), expected) << page;
        // Each row shows its cover, also when its title can name no file.
        auto* cover = control<PictureBox>(window, "图片框1");
        for (int row = 0; row < novelList(window)->rowCount(); ++row) {
            // Clicks each listed row in turn, and each one must show a cover.
            QTest::mouseClick(
                novelList(window)->viewport(), Qt::LeftButton, {},
                novelList(window)->visualRect(novelList(window)->model()->index(row, 0)).center());
            EXPECT_FALSE(cover->picture().isNull()) << page << " row " << row;
        }
    }
    // Every cover lies in the covers directory, under a name of a listed title.
    for (const auto& entry : fs::recursive_directory_iterator(runDir)) {
        // Only .jpg files are checked.
        if (!entry.is_regular_file() || entry.path().extension() != ".jpg")
            continue;
        EXPECT_EQ(entry.path().parent_path(), fs::path(runDir) / "小说" / "jpg") << entry.path();
    }
}

// Pages the demo site does not publish, from a server of the test's own: every listing page by
// its path, every cover as one small picture, everything else missing.
class OwnSiteTest : public SingleWindowTestBase {
protected:
    // The handler runs on the server's threads, so pages_ and served_ are touched only under
    // mutex_. A path found in pages_ wins over the cover rule, which lets a test serve an archive
    // as well.
    OwnSiteTest()
        : server_([this](httplib::Server& server) {
              server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard lock(mutex_);
                  served_.push_back(req.path);
                  if (auto page = pages_.find(req.path); page != pages_.end()) {
                      res.set_content(page->second, "text/html");
                  } else if (req.path.starts_with(kCoverPrefix) &&
                             req.path.size() > std::string_view(kCoverPrefix).size()) {
                      res.set_content(cover_, "image/jpeg");
                  } else {
                      // Anything else gets a 404 with a small HTML body.
                      res.status = 404;
                      res.set_content("<html>no such page</html>", "text/html");
                  }
              });
          }) {}

    void SetUp() override {
        SingleWindowTestBase::SetUp();
        ASSERT_TRUE(server_.running());
        const std::string origin = server_.url("").str();
        profile_ = SiteProfile(siteHostsAt(origin.substr(std::string_view("http://").size())));
    }

    // The path of listing page n of the kind's first category.
    std::string path(CategoryKind kind, int page) const {
        const std::string prefix = profile_.category(kind, 0).listingPrefix.str();
        // The same derivation as SingleWindowTest::listingPath, but against this profile.
        return prefix.substr(profile_.catalogueBase().str().size()) + std::to_string(page) +
               ".html";
    }
    void serve(CategoryKind kind, int page, const ByteText& html) {
        std::lock_guard lock(mutex_);
        // Replaces any page served earlier at that path.
        pages_[path(kind, page)] = html.str();
    }
    std::vector<std::string> served() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so callers read it without holding the lock.
        return served_;
    }
    void clearServed() {
        std::lock_guard lock(mutex_);
        served_.clear();
    }

    // Shows page n of the kind's first category.
    void show(CategoryKind kind, int page) {
        // The window's own first page is not served here, so opening it records a message that
        // tests clear afterwards.
        if (!window)
            openWindow(profile_);
        QRadioButton* kindButton =
            control<QRadioButton>(window, kind == CategoryKind::finished ? "单选框1" : "单选框2");
        // The kind button is clicked only when it is not already checked, because clicking the
        // checked one reruns its switch and shows page 1.
        if (!kindButton->isChecked())
            click(window, kind == CategoryKind::finished ? "单选框1" : "单选框2");
        setPageBox(window, std::to_string(page).c_str());
        // Cleared just before the click, so served() then holds only this show's requests.
        clearServed();
        click(window, "按钮1");
    }

    static std::vector<fixture::Novel> novelsOnPage(int page, int count) {
        // Titles name the page and the place: page 31, i = 0 gives 第31页之1.
        std::vector<fixture::Novel> novels = fixture::sampleNovels(count, 40);
        for (int i = 0; i < count; ++i) {
            novels[static_cast<size_t>(i)].title =
                gbk("第") + toText(page) + gbk("页之") + toText(i + 1);
        }
        return novels;
    }

    SiteProfile profile_;
    // mutable so that the const served() can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    std::vector<std::string> served_;
    const ByteData cover_ = jpegBytes(Qt::darkRed);
    // Declared last, so the server is built after the members its handler uses and destroyed
    // before them.
    http_fixture::LoopbackServer server_;
};

TEST_F(OwnSiteTest, ADownloadProposesANameThatCanBeSavedAndFetchesOnlyForAWritableFile) {
    auto novels = novelsOnPage(31, 2);
    // A title with a line break, which cannot be used as a file name as it stands.
    novels[0].title = gbk("上篇\n下篇");
    serve(CategoryKind::finished, 31,
          fixture::listingPage(profile_, CategoryKind::finished, novels, 40));
    const std::string archiveUrl = profile_.archiveUrl(ByteText(novels[0].stem)).str();
    const std::string archivePath = archiveUrl.substr(archiveUrl.find('/', 7));
    const ByteData archive = fixture::wholeArchive(200);
    {
        std::lock_guard lock(mutex_);
        // The archive is served from pages_ under its path, ahead of the cover rule.
        pages_[archivePath] = archive;
    }
    show(CategoryKind::finished, 31);
    asked.clear();  // page 1, shown when the window opened, is not served here
    ASSERT_FALSE(titlesShown(window).empty());
    ASSERT_EQ(titlesShown(window)[0], novels[0].title);  // listed as the page writes it
    novelList(window)->setCurrentCell(0, 0);

    // The proposal is saved as it stands.
    dialogAnswers = {gbk(runDir + "/上篇_下篇")};
    click(window, "按钮2");
    ASSERT_EQ(dialogs.size(), 1u);
    // The proposed name has the line break replaced by "_".
    EXPECT_EQ(dialogs[0].fileName, gbk("上篇_下篇"));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(readFile(gbk(runDir + "/上篇_下篇.rar")), archive);

    // A file that cannot be written is said so before anything is fetched.
    ASSERT_TRUE(fs::create_directory(runDir + "/folder.rar"));
    // A folder that does not exist, the directory just made, and a name with a line break.
    const char* unwritable[] = {"/no such folder/a", "/folder.rar", "/bad\nname"};
    for (const char* answer : unwritable) {
        asked.clear();
        clearServed();
        dialogAnswers = {gbk(runDir + answer)};
        click(window, "按钮2");
        ASSERT_EQ(asked.size(), 1u) << answer;
        EXPECT_EQ(asked[0].text, gbk("保存失败：所选的文件无法写入。")) << answer;
        // No request for the archive was made.
        EXPECT_EQ(countStartingWith(served(), archivePath), 0) << answer;
    }
}

TEST_F(OwnSiteTest, BlockLimitsAndShortPages) {
    struct Case {
        const char* name;
        CategoryKind kind;
        int blocks;
        int rows;
        int coverRequests;  // the block after the last novel of a short page asks for one too
    };
    // Rows stop at 20 on a finished page and at 12 on an ongoing one. A short page of 7 asks for 8
    // covers, and an empty page asks for 1.
    const Case cases[] = {
        {"finished page of 25", CategoryKind::finished, 25, 20, 20},
        {"ongoing page of 20", CategoryKind::ongoing, 20, 12, 12},
        {"finished page of 7", CategoryKind::finished, 7, 7, 8},
        {"ongoing page of 12", CategoryKind::ongoing, 12, 12, 12},
        {"empty finished page", CategoryKind::finished, 0, 0, 1},
    };
    int page = 10;
    for (const auto& c : cases) {
        ++page;
        const auto novels = novelsOnPage(page, c.blocks);
        serve(c.kind, page, fixture::listingPage(profile_, c.kind, novels, 100));
        show(c.kind, page);
        std::vector<ByteText> expected;
        for (int i = 0; i < c.rows; ++i)
            expected.push_back(novels[static_cast<size_t>(i)].title);
        EXPECT_EQ(titlesShown(window), expected) << c.name;
        const auto paths = served();
        EXPECT_EQ(countStartingWith(paths, kCoverPrefix), c.coverRequests) << c.name;
        // The extra request is the bare cover prefix. Since the covers go out together, only its
        // count is checked.
        if (c.coverRequests > c.rows) {
            // The bare cover base URL; the covers go out together, so in any order.
            EXPECT_EQ(std::count(paths.begin(), paths.end(), kCoverPrefix), 1) << c.name;
        }
        for (int i = 0; i < c.rows; ++i) {
            EXPECT_EQ(readFile(layout().cover(novels[static_cast<size_t>(i)].title)), cover_)
                << c.name;
        }
        // The empty block's cover names no file.
        EXPECT_FALSE(fs::exists(runDir + "/小说/jpg/.jpg")) << c.name;
    }
}

TEST_F(OwnSiteTest, TheNovelTotalGivesThePageCount) {
    struct Case {
        CategoryKind kind;
        const char* total;  // as the page writes it
        bool capitals;      // the total-pages marker written in capitals
        const char* label2;
        int lastPage;
    };
    // The page count is the total divided by the rows per page (20 finished, 12 ongoing), rounded
    // to nearest with halves up. 245 / 20 = 12.25 gives 12, 250 / 20 = 12.5 gives 13, 1234 / 20 =
    // 61.7 gives 62, 100 / 12 ≈ 8.33 gives 8. An empty or non-numeric total gives 0, and a total
    // past int's range gives 2147483647.
    const Case cases[] = {
        {CategoryKind::finished, "245", false, "共计：245本小说", 12},
        {CategoryKind::finished, "250", false, "共计：250本小说", 13},
        {CategoryKind::finished, "1234", true, "共计：1234本小说", 62},
        {CategoryKind::ongoing, "100", false, "共计：100本小说", 8},
        {CategoryKind::ongoing, "", false, "共计：本小说", 0},
        {CategoryKind::finished, "x9", false, "共计：x9本小说", 0},
        {CategoryKind::finished, "99999999999", false, "共计：99999999999本小说", 2147483647},
    };
    int page = 0;
    for (const auto& c : cases) {
        ++page;
        std::string html = fixture::listingPage(profile_, c.kind, novelsOnPage(page, 2), 0).str();
        // The fixture wrote a total of 0, because it was passed 0. That text is replaced with the
        // case's total.
        const std::string written = "<b>" + gbk("总数：").str() + "0";
        const size_t at = html.find(written);
        ASSERT_NE(at, std::string::npos);
        html.replace(at, written.size(), "<b>" + gbk("总数：").str() + c.total);
        if (c.capitals) {
            // Only the first "</b><b>" is written in capitals, and the page count must still be
            // read.
            const size_t marker = html.find("</b><b>");
            ASSERT_NE(marker, std::string::npos);
            html.replace(marker, 7, "</B><B>");
        }
        serve(c.kind, page, ByteText(html));
        show(c.kind, page);
        EXPECT_EQ(labelText(window, "标签2"), ui(c.label2)) << c.total;
        EXPECT_EQ(labelText(window, "标签3"),
                  ui("本类共：") + QString::number(c.lastPage) + ui("页"))
            << c.total;
        EXPECT_EQ(window->lastPage(), c.lastPage) << c.total;
        // The rows are listed whatever the total says.
        EXPECT_EQ(novelList(window)->rowCount(), 2) << c.total;
    }
    // A page the server does not have: no page of the site came, which is said once, instead of
    // an empty page; the page shown stays, nothing is cached, and the next show asks again.
    asked.clear();
    show(CategoryKind::finished, 77);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text,
              gbk("无法连接网站：") + ByteText(profile_.catalogueBase().str().substr(7)));
    EXPECT_EQ(asked[0].style, MessageStyle::information);
    EXPECT_EQ(novelList(window)->rowCount(), 2);
    EXPECT_FALSE(fs::exists(runDir + "/缓存/玄幻小说77.html"));
    show(CategoryKind::finished, 77);
    // The second show asks for the listing again, because nothing was cached, and asks for no
    // covers.
    EXPECT_EQ(countStartingWith(served(), path(CategoryKind::finished, 77)), 1);
    EXPECT_EQ(countStartingWith(served(), kCoverPrefix), 0);
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(OwnSiteTest, NavigationGoesByThePageBox) {
    // Every page of the category says 245 novels: the last page is 12.
    for (int page = -1; page <= 20; ++page) {
        // Pages -1 to 20 are all served, so that pages 0, -1 and 16, which some cases reach, have
        // rows too.
        serve(CategoryKind::finished, page,
              fixture::listingPage(profile_, CategoryKind::finished, novelsOnPage(page, 2), 245));
    }
    show(CategoryKind::finished, 4);
    ASSERT_EQ(window->lastPage(), 12);

    struct Case {
        const char* box;
        const char* button;
        int page;  // shown afterwards; 0 with a message: nothing shown
        const char* boxAfter;
        const char* message;  // nullptr: none
    };
    // Outcomes by case. "<" from 1, or from 1.00000005, says first page. 1.0000002 and 1.5 step
    // down to page 0. "跳转到" with 2.9 shows page 2 and keeps the box as typed. ">" from 2.9 goes to
    // 3. ">" from 15 goes to 16, because only the last page itself is refused. "跳转到" with abc
    // shows page 0, and "<<" with abc says first page.
    const Case cases[] = {
        {"1", "超级按钮4", 0, "1", "这已经是第一页了"},
        {"1", "超级按钮1", 0, "1", "这已经是第一页了"},
        {"1.00000005", "超级按钮1", 0, "1.00000005", "这已经是第一页了"},
        {"1.0000002", "超级按钮1", 0, "0", nullptr},
        {"2", "超级按钮1", 1, "1", nullptr},
        {"7", "超级按钮4", 1, "1", nullptr},
        {"2.9", "按钮1", 2, "2.9", nullptr},
        {"2.9", "超级按钮2", 3, "3", nullptr},
        {"1.5", "超级按钮1", 0, "0", nullptr},
        {"12", "超级按钮2", 0, "12", "这已经是最后一页了！"},
        {"12", "超级按钮3", 0, "12", "这已经是最后一页了！"},
        {"12.00000005", "超级按钮2", 0, "12.00000005", "这已经是最后一页了！"},
        {"15", "超级按钮2", 16, "16", nullptr},
        {"5", "超级按钮3", 12, "12", nullptr},
        {"abc", "按钮1", 0, "abc", nullptr},
        {"abc", "超级按钮4", 0, "abc", "这已经是第一页了"},
        {"-1", "按钮1", -1, "-1", nullptr},
    };
    for (const auto& c : cases) {
        // Each case starts from page 4 shown through the page box.
        setPageBox(window, "4");
        click(window, "按钮1");
        asked.clear();
        clearServed();
        setPageBox(window, c.box);
        click(window, c.button);
        const std::string name = std::string(c.box) + " " + c.button;
        EXPECT_EQ(control<QLineEdit>(window, "编辑框1")->text(), ui(c.boxAfter)) << name;
        if (c.message) {
            ASSERT_EQ(asked.size(), 1u) << name;
            EXPECT_EQ(asked[0].text, gbk(c.message)) << name;
            // A message means nothing was fetched and page 4 is still shown.
            EXPECT_TRUE(served().empty()) << name;  // nothing was shown
            EXPECT_EQ(window->shownPage(), 4) << name;
            continue;
        }
        EXPECT_TRUE(asked.empty()) << name;
        EXPECT_EQ(window->shownPage(), c.page) << name;
        ASSERT_EQ(novelList(window)->rowCount(), 2) << name;
        // The first row's title names the page that was shown.
        EXPECT_EQ(titlesShown(window)[0], gbk("第") + toText(c.page) + gbk("页之1")) << name;
    }
}

}  // namespace
}  // namespace lumora
