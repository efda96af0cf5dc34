/*
 * Builds the small main window that starts a harvest of one category and hands the result to a
 * library browser. The harvest button gathers kind, category name and URL, overwrite choice and
 * response delay into HarvestSettings. It then calls runHarvest synchronously, with MainWindowRun
 * as its window bridge and a network callback that blocks on each transfer while it runs events.
 * MainWindowRun creates the progress window, turns a close of it into a stop question, and at the
 * end opens the browser and schedules this window's deletion. The constructor claims the cache
 * directory and the destructor releases it.
 */
#include "batch/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "batch/library_browser.h"
#include "batch/link_browser.h"
#include "batch/progress_window.h"
#include "core/gbk.h"
#include "harvest/harvest_run.h"
#include "platform/cache_claim.h"
#include "platform/desktop/blocking_fetch.h"
#include "platform/desktop/event_pump.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/qt_text.h"
#include "platform/files.h"
#include "widgets/category_lists.h"
#include "widgets/designer.h"
#include "widgets/digits_only.h"
#include "widgets/escape_closes.h"
#include "widgets/item_bytes.h"
#include "widgets/links.h"

namespace lumora {

namespace {

// The run's windows: the page box counts down, the progress window shows each novel, the
// pauses let the windows breathe, and the summary hands over to the library browser.
class MainWindowRun : public HarvestWindows {
public:
    // Lives on harvestSelectedCategory's stack for one run and holds raw pointers to the main
    // window and the page box. deleteLater keeps both alive until control returns to the event
    // loop.
    MainWindowRun(MainWindow* window, QLineEdit* pageBox, ProgramState& state,
                  std::function<void()> handOver)
        : window_(window), pageBox_(pageBox), state_(state), handOver_(std::move(handOver)) {}

    ByteText pageBoxText() const override { return toByteText(pageBox_->text()); }
    void setPageBoxText(const ByteText& text) override { pageBox_->setText(toQString(text)); }
    // Before the progress window is shown, or once it is gone, the QPointer is null and the text
    // is dropped.
    void setProgressText(const ByteText& text) override {
        if (progress_)
            progress_->setText(text);
    }
    // Pauses by running events, which is how the user's clicks, a stop request included, get
    // through during the run.
    void pause(int ms) override { pumpEvents(ms); }
    bool stopRequested() const override { return stopRequested_; }

    void hideMainWindow() override { window_->hide(); }
    void showProgressWindow() override {
        progress_ = new ProgressWindow(window_);
        progress_->onCloseAsked = [this] { askToStop(); };
        progress_->show();
    }
    QWidget* progressWindow() const { return progress_; }
    // The progress window is the parent; before it exists the pointer is null and the box has no
    // parent.
    Answer ask(const ByteText& text, MessageStyle style) override {
        return messageBox(text, style, progress_);
    }
    void endProgram(int exitCode) override { state_.endProgram(exitCode); }
    // deleteLater puts the deletions off until the event loop regains control, after runHarvest
    // has returned.
    void handOverToLibraryBrowser() override {
        handOver_();
        // The profile goes with the run; the progress and main windows follow.
        if (progress_)
            progress_->deleteLater();
        window_->deleteLater();
    }

private:
    // asking_ keeps a second close during the open question from stacking another box. After the
    // user confirms, later closes ask nothing.
    void askToStop() {
        if (stopRequested_ || asking_)
            return;
        asking_ = true;
        stopRequested_ =
            messageBox(stopQuestion(), MessageStyle::question, progress_) == Answer::ok;
        asking_ = false;
    }

    MainWindow* window_;
    QLineEdit* pageBox_;
    ProgramState& state_;
    std::function<void()> handOver_;
    // Becomes null if the progress window is deleted, so no call here reaches a deleted window.
    QPointer<ProgressWindow> progress_;
    bool stopRequested_ = false;
    bool asking_ = false;
};

}  // namespace

// Sets the default response delay and claims the cache before any control exists; the destructor
// releases the same directory.
MainWindow::MainWindow(ProgramState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      state_(state) {
    loadPictureResources();
    // A failed load leaves logo_ null, and paintEvent then draws nothing.
    logo_.load(QStringLiteral(":/lumora/logo.jpg"));
    setWindowTitle(ui("Lumora     BY:Tamber"));
    setDesignedFont(this);
    setFixedDesignedSize(this, {269, 161});
    setAttribute(Qt::WA_DeleteOnClose);
    state_.responseDelay = kDefaultResponseDelay;
    claimCache(LibraryLayout(state_.runDirectory).cacheDir());

    joinGroupButton_ = placeControl<QToolButton>(this, "超级按钮1", {0, 8, 34, 20});
    joinGroupButton_->setText(ui("加群"));
    joinGroupButton_->setAutoRaise(true);
    joinGroupButton_->setToolTip(ui("学习使用方法、BUG举报、建议、内测优先权   尽在官方群：") +
                                 ui(links::kChatGroupNumber));
    addContactButton_ = placeControl<QToolButton>(this, "超级按钮2", {35, 8, 32, 20});
    addContactButton_->setText(ui("加Q"));
    addContactButton_->setAutoRaise(true);
    addContactButton_->setToolTip(ui("该Q一般情况下不用于闲聊，用于举报BUG"));

    pageBox_ = placeControl<QLineEdit>(this, "编辑框1", {72, 8, 56, 16}, ui("1"));
    pageBox_->setAlignment(Qt::AlignCenter);
    // The filter is parented to the box, so it goes with the box.
    pageBox_->installEventFilter(new DigitsOnly(pageBox_));
    auto* pageLabel = placeControl<QLabel>(this, "透明标签1", {128, 8, 24, 16}, ui("页"));
    pageLabel->setAttribute(Qt::WA_TranslucentBackground);

    finishedCategories_ = placeControl<QComboBox>(this, "完本类", {165, 8, 96, 20});
    // Sits almost on the finished list's spot; only the list for the checked kind is visible.
    ongoingCategories_ = placeControl<QComboBox>(this, "连载类", {166, 8, 96, 20});
    // The URL lists lie outside the 269×161 window and stay hidden. fillCategories fills them item
    // for item alongside the category lists.
    finishedUrls_ = placeControl<QComboBox>(this, "完本网页", {32, 448, 264, 20});
    ongoingUrls_ = placeControl<QComboBox>(this, "连载网页", {48, 377, 264, 20});
    finishedUrls_->setEditable(true);
    ongoingUrls_->setEditable(true);
    fillCategories(finishedCategories_, state_.profile.categories(CategoryKind::finished),
                   finishedUrls_);
    fillCategories(ongoingCategories_, state_.profile.categories(CategoryKind::ongoing),
                   ongoingUrls_);
    ongoingCategories_->hide();
    finishedUrls_->hide();
    ongoingUrls_->hide();

    finishedKind_ = placeControl<QRadioButton>(this, "单选框1", {8, 56, 48, 16}, ui("完本"));
    ongoingKind_ = placeControl<QRadioButton>(this, "单选框2", {8, 80, 56, 16}, ui("连载中"));
    finishedKind_->setChecked(true);
    overwriteBox_ =
        placeControl<QCheckBox>(this, "选择框1", {72, 80, 120, 16}, ui("若重复覆盖文件"));
    // Starts checked and is shown only for the ongoing kind, but a finished harvest still passes
    // its checked state.
    overwriteBox_->setChecked(true);
    overwriteBox_->hide();

    harvestButton_ = placeControl<QPushButton>(this, "按钮2", {208, 64, 56, 32}, ui("采集"));
    // Ten full-width characters are wider than the designed 112-pixel label, which is two lines
    // high: the caption takes both, broken before its bracket.
    auto* responseTime =
        placeControl<QLabel>(this, "标签1", {0, 104, 112, 24}, ui("电脑响应时间：（毫秒）"));
    responseTime->setWordWrap(true);
    responseTimeBox_ =
        placeControl<QLineEdit>(this, "编辑框2", {120, 104, 80, 24}, ui("默认为：1"));
    responseTimeBox_->installEventFilter(new DigitsOnly(responseTimeBox_));
    auto* confirmButton = placeControl<QPushButton>(this, "按钮3", {208, 104, 56, 24}, ui("确认"));
    placeControl<QPushButton>(this, "按钮1", {64, 384, 80, 32}, ui("立即全部采集"))->hide();
    // The link browsers stay hidden. A tool button's click sets an address, which opens the link,
    // and then hides that button.
    groupBrowser_ = placeControl<LinkBrowser>(this, "超文本浏览框1", {168, 120, 48, 24});
    contactBrowser_ = placeControl<LinkBrowser>(this, "超文本浏览框2", {24, 216, 48, 24});
    groupBrowser_->hide();
    contactBrowser_->hide();

    connect(finishedKind_, &QRadioButton::clicked, this, &MainWindow::showFinishedKind);
    connect(ongoingKind_, &QRadioButton::clicked, this, &MainWindow::showOngoingKind);
    // The URL lists follow their category lists, so one index selects both.
    connect(finishedCategories_, &QComboBox::activated, finishedUrls_, &QComboBox::setCurrentIndex);
    connect(finishedUrls_, &QComboBox::activated, finishedCategories_, &QComboBox::setCurrentIndex);
    connect(ongoingCategories_, &QComboBox::activated, ongoingUrls_, &QComboBox::setCurrentIndex);
    connect(confirmButton, &QPushButton::clicked, this, &MainWindow::applyResponseTime);
    connect(harvestButton_, &QPushButton::clicked, this, &MainWindow::harvestSelectedCategory);
    connect(joinGroupButton_, &QToolButton::clicked, this, [this] {
        groupBrowser_->setAddress(ByteText(links::kChatGroupJoin));
        joinGroupButton_->hide();
    });
    connect(addContactButton_, &QToolButton::clicked, this, [this] {
        contactBrowser_->setAddress(ByteText(links::kDirectChat));
        addContactButton_->hide();
    });
    closeOnEscape(this);
    centreOnScreen(this);
}

MainWindow::~MainWindow() {
    releaseCache(LibraryLayout(state_.runDirectory).cacheDir());
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!logo_.isNull())
        painter.drawTiledPixmap(rect(), QPixmap::fromImage(logo_));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closed by the user: the window goes (and the cache with it), and so does the program.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        state_.endProgram(0);
}

void MainWindow::showFinishedKind() {
    finishedCategories_->show();
    ongoingCategories_->hide();
    overwriteBox_->hide();
}

void MainWindow::showOngoingKind() {
    overwriteBox_->show();
    finishedCategories_->hide();
    ongoingCategories_->show();
    // Resyncs the URL list to the category list whenever the ongoing kind is shown.
    ongoingUrls_->setCurrentIndex(ongoingCategories_->currentIndex());
}

// Strips the hint prefix if the box still shows it, then parses the rest: the untouched "默认为：1"
// gives 1, and "250" gives 250.
void MainWindow::applyResponseTime() {
    ByteText text = toByteText(responseTimeBox_->text());
    const ByteText hint = gbk("默认为：");
    if (textLeft(text, textLength(hint)) == hint) {
        text = textRight(text, textLength(text) - textLength(hint));
    }
    state_.responseDelay = toIntSaturated(toNumber(text));
}

CategoryKind MainWindow::selectedKind() const {
    return finishedKind_->isChecked() ? CategoryKind::finished : CategoryKind::ongoing;
}

// Runs the whole harvest inside this click handler. The window stays responsive only through the
// pauses and the blocking waits that run events.
void MainWindow::harvestSelectedCategory() {
    const CategoryKind kind = selectedKind();
    QComboBox* names = kind == CategoryKind::finished ? finishedCategories_ : ongoingCategories_;
    QComboBox* urls = kind == CategoryKind::finished ? finishedUrls_ : ongoingUrls_;
    // currentIndex is -1 when nothing is selected, and the category is then left empty.
    const int categoryIndex = names->currentIndex();

    // No selection gives an empty category. The URL comes from the URL list's selected item,
    // never from its edit text.
    HarvestSettings settings;
    settings.kind = kind;
    if (categoryIndex >= 0) {
        settings.category = {currentItemBytes(names), currentItemBytes(urls)};
    }
    settings.overwrite = overwriteBox_->isChecked();
    settings.responseDelay = state_.responseDelay;

    // Captures kind and index by value, so the browser gets the harvested category even if the
    // user changes the controls during the run.
    MainWindowRun windows(this, pageBox_, state_, [this, kind, categoryIndex] {
        handOverToLibraryBrowser(kind, categoryIndex);
    });
    // The waits let the progress window's close through, so that the user can stop the run.
    // Before that window is up the run waits for page 1: the harvest button says it connects.
    HarvestNetwork network{
        state_.maxTransfers, [this, &windows](HttpTransfers& transfers, HttpTransfers::Id id) {
            // Fetches made before the progress window is shown switch the harvest button to its
            // connecting state and back.
            const bool connecting = windows.progressWindow() == nullptr;
            if (connecting)
                showConnecting(true);
            // Waits for the transfer while running events and gives up early once stopRequested
            // turns true.
            HttpResponse response =
                takeBlockingUnless(transfers, id, windows.progressWindow(),
                                   [&windows] { return windows.stopRequested(); });
            if (connecting)
                showConnecting(false);
            return response;
        }};
    // The run gets the profile, the run directory's layout, the settings, the shared counters and
    // the network callback.
    HarvestContext run{state_.profile, LibraryLayout(state_.runDirectory), settings,
                       state_.counters, network};
    runHarvest(run, windows);
}

// Each true call sets an override cursor and each false call restores one. The callback pairs them
// around a single wait, so the cursor stack stays balanced.
void MainWindow::showConnecting(bool connecting) {
    harvestButton_->setText(connecting ? ui("连接中…") : ui("采集"));
    harvestButton_->setEnabled(!connecting);
    if (connecting)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The browser is a top-level window without a parent. Its callback captures a pointer to state_,
// not this, because this window is deleted right after the hand-over. presetRun sets the controls
// without signals, so the folder is set here for the profile's category at the harvested index.
void MainWindow::handOverToLibraryBrowser(CategoryKind kind, int categoryIndex) {
    browser_ = new LibraryBrowser(state_);
    browser_->onClosed = [state = &state_] { state->endProgram(0); };
    browser_->presetRun(kind, categoryIndex);
    const ByteText category = state_.profile.category(kind, categoryIndex).name;
    browser_->setFolder(LibraryLayout(state_.runDirectory).archiveDir(kind, category));
    browser_->show();
}

}  // namespace lumora
