/*
 * Shows the library's archive folder for one kind (finished or ongoing) and one category, with the
 * selected file's synopsis and cover, a context menu to read or export a novel, and a search by
 * title. Choosing a kind or a category rebuilds the folder path through LibraryLayout and refills
 * both the visible file box and the hidden suggestions list. A timer copies a random suggestion
 * into the search box and pauses while that box has focus. Every full path joins folder_, a
 * separator and a file box item, so folder_ must match what the file box lists. Closing or
 * destroying the window calls onClosed once.
 */
#include "batch/library_browser.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "core/gbk.h"
#include "core/library_layout.h"
#include "harvest/archive_keeping.h"
#include "harvest/library_search.h"
#include "library/epub_export.h"
#include "platform/desktop/desktop_open.h"
#include "platform/desktop/event_pump.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/qt_text.h"
#include "platform/desktop/save_dialog.h"
#include "platform/files.h"
#include "widgets/category_lists.h"
#include "widgets/designer.h"
#include "widgets/display_text.h"
#include "widgets/escape_closes.h"
#include "widgets/item_bytes.h"
#include "widgets/reader_window.h"

namespace lumora {

namespace {

// Milliseconds between suggestions. Focus on the search box sets the period to 0, which stops the
// timer, and losing focus restores this value.
constexpr int kSuggestionPeriod = 5000;
// A one-byte text of the path separator, placed between folder_ and a file name to form a full
// path.
const ByteText kSeparator(std::string_view(&kPathSeparator, 1));

// A file's name less its last 4 bytes: for an archive "<title>.rar", the novel's title.
ByteText stemOf(const ByteText& name) {
    // Example: "Dune.rar" has 8 bytes, so textLeft keeps 8 − 4 = 4 bytes, giving "Dune".
    return textLeft(name, textLength(name) - textLength(ByteText(".rar")));
}

}  // namespace

// Builds the designed controls at fixed pixel places and wires them, then opens the current
// finished category's archive folder. That category comes from the combo box's current item, so
// the lists must be filled before setFolder runs.
LibraryBrowser::LibraryBrowser(ProgramState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      state_(state) {
    setWindowTitle(ui("Lumora-搜小说 -BY：Tamber"));
    setFixedDesignedSize(this, {394, 409});
    setDesignedFont(this);
    // A close destroys the window, so the destructor's reportClosed runs as well; closedReported_
    // keeps onClosed to a single call.
    setAttribute(Qt::WA_DeleteOnClose);

    finishedKind_ = placeControl<QRadioButton>(this, "单选框1", {0, 0, 48, 25}, ui("完本"));
    ongoingKind_ = placeControl<QRadioButton>(this, "单选框2", {56, 0, 72, 25}, ui("连载中"));
    // Finished is the starting kind, which matches the finished combo box being shown and the
    // ongoing one being hidden below.
    finishedKind_->setChecked(true);
    finishedCategories_ = placeControl<QComboBox>(this, "完本类", {133, 0, 83, 20});
    // The two category lists sit almost on the same spot; only the list for the checked kind is
    // visible.
    ongoingCategories_ = placeControl<QComboBox>(this, "连载类", {128, 0, 82, 20});
    fillCategories(finishedCategories_, state_.profile.categories(CategoryKind::finished));
    fillCategories(ongoingCategories_, state_.profile.categories(CategoryKind::ongoing));
    ongoingCategories_->hide();

    fileBox_ = placeControl<QListWidget>(this, "文件框1", {0, 24, 224, 192});
    fileBox_->setSelectionMode(QAbstractItemView::SingleSelection);
    coverBox_ = placeControl<PictureBox>(this, "图片框1", {224, 0, 152, 216});
    // Placed beyond the cover box's edge and hidden: it only holds the titles the timer suggests.
    suggestions_ = placeControl<QListWidget>(coverBox_, "列表框1", {152, 216, 120, 80});
    suggestions_->hide();
    suggestionTimer_ = new QTimer(this);
    suggestionTimer_->setObjectName(ui("时钟1"));

    synopsisLabel_ = placeControl<QLabel>(this, "标签1", {0, 232, 384, 112});
    synopsisLabel_->setAttribute(Qt::WA_TranslucentBackground);
    synopsisLabel_->setTextFormat(Qt::PlainText);  // titles and synopses are never markup
    synopsisLabel_->setWordWrap(true);
    synopsisLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    searchBox_ = placeControl<QLineEdit>(this, "编辑框1", {0, 352, 224, 24});
    // The window filters the search box's events so that focus can pause and resume the suggestion
    // timer in eventFilter.
    searchBox_->installEventFilter(this);
    searchButton_ =
        placeControl<QPushButton>(this, "按钮1", {232, 352, 144, 24}, ui("搜索文件 是文件总名称"));

    connect(finishedKind_, &QRadioButton::clicked, this, &LibraryBrowser::showFinishedKind);
    connect(ongoingKind_, &QRadioButton::clicked, this, &LibraryBrowser::showOngoingKind);
    // activated comes from the user only, so a preset selection runs no handler.
    connect(finishedCategories_, &QComboBox::activated, this,
            [this] { showCategoryFolder(CategoryKind::finished); });
    connect(ongoingCategories_, &QComboBox::activated, this,
            [this] { showCategoryFolder(CategoryKind::ongoing); });
    connect(fileBox_, &QListWidget::itemSelectionChanged, this,
            &LibraryBrowser::showSynopsisAndCover);
    connect(fileBox_, &QListWidget::itemDoubleClicked, this, &LibraryBrowser::openSelectedFile);
    // A context menu adds reading and export without a control beyond the designed ones.
    fileMenu_ = new QMenu(this);
    fileMenu_->setObjectName(ui("文件菜单"));
    fileMenu_->addAction(ui("阅读"), this, &LibraryBrowser::readSelectedNovel);
    fileMenu_->addAction(ui("导出EPUB"), this, &LibraryBrowser::exportSelectedNovel);
    fileBox_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fileBox_, &QListWidget::customContextMenuRequested, this,
            &LibraryBrowser::showFileMenu);
    connect(suggestionTimer_, &QTimer::timeout, this, &LibraryBrowser::suggestTitle);
    connect(searchButton_, &QPushButton::clicked, this, &LibraryBrowser::searchTitle);

    // Starts the timer at once, so the first suggestion arrives after 5000 ms.
    setTimerPeriod(kSuggestionPeriod);
    closeOnEscape(this);
    centreOnScreen(this);

    // setFolder must come before fillSuggestions, because fillSuggestions reads folder_ to find
    // the .rar titles.
    setFolder(LibraryLayout(state_.runDirectory)
                  .archiveDir(CategoryKind::finished, categoryText(CategoryKind::finished)));
    fillSuggestions();
}

// Also reports when the window is destroyed without a close event.
LibraryBrowser::~LibraryBrowser() {
    reportClosed();
}

// The blockers keep the selection handlers, and so any folder change, from running; the caller
// sets the folder itself. Both radio buttons are blocked because checking one also unchecks the
// other.
void LibraryBrowser::presetRun(CategoryKind kind, int categoryIndex) {
    const bool finished = kind == CategoryKind::finished;
    const QSignalBlocker blockFinished(finishedKind_);
    const QSignalBlocker blockOngoing(ongoingKind_);
    const QSignalBlocker blockCategories(categoryBox(kind));
    categoryBox(kind)->setCurrentIndex(categoryIndex);
    (finished ? finishedKind_ : ongoingKind_)->setChecked(true);
    finishedCategories_->setVisible(finished);
    ongoingCategories_->setVisible(!finished);
}

void LibraryBrowser::setFolder(const ByteText& folder) {
    folder_ = folder;
    // Lists every file, sorts them with fileBoxOrder and drops equal neighbours, so a name listed
    // twice appears once.
    std::vector<ByteText> names = listFiles(folder_, ByteText("*"));
    std::sort(names.begin(), names.end(), fileBoxOrder);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Relisting is no selection by the user: the synopsis and cover stay as they are.
    const QSignalBlocker block(fileBox_);
    fileBox_->clear();
    for (const ByteText& name : names)
        fileBox_->addItem(bytesItem(name));
}

const ByteText& LibraryBrowser::folder() const {
    return folder_;
}

// The report runs only if the event stays accepted after the base handler. The destructor's later
// call is then skipped through closedReported_.
void LibraryBrowser::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        reportClosed();
}

// Returns the base result, so the search box still gets every event; focus only switches the
// timer.
bool LibraryBrowser::eventFilter(QObject* watched, QEvent* event) {
    // While the user types a title the suggestions must not overwrite it.
    if (watched == searchBox_) {
        if (event->type() == QEvent::FocusIn)
            setTimerPeriod(0);
        if (event->type() == QEvent::FocusOut)
            setTimerPeriod(kSuggestionPeriod);
    }
    return QWidget::eventFilter(watched, event);
}

// Limits onClosed to one call across closeEvent and the destructor; an unset onClosed is skipped.
void LibraryBrowser::reportClosed() {
    if (closedReported_)
        return;
    closedReported_ = true;
    if (onClosed)
        onClosed();
}

// The finished radio button decides; any other state counts as ongoing.
CategoryKind LibraryBrowser::shownKind() const {
    return finishedKind_->isChecked() ? CategoryKind::finished : CategoryKind::ongoing;
}

QComboBox* LibraryBrowser::categoryBox(CategoryKind kind) const {
    return kind == CategoryKind::finished ? finishedCategories_ : ongoingCategories_;
}

// The bytes of the current item, used as the category folder name in LibraryLayout paths.
ByteText LibraryBrowser::categoryText(CategoryKind kind) const {
    return currentItemBytes(categoryBox(kind));
}

void LibraryBrowser::showFinishedKind() {
    finishedCategories_->show();
    ongoingCategories_->hide();
    showCategoryFolder(CategoryKind::finished);
}

void LibraryBrowser::showOngoingKind() {
    finishedCategories_->hide();
    ongoingCategories_->show();
    showCategoryFolder(CategoryKind::ongoing);
}

// Relists the folder for the chosen kind and category, then waits for the user's response delay
// before it refills the suggestions.
void LibraryBrowser::showCategoryFolder(CategoryKind kind) {
    setFolder(LibraryLayout(state_.runDirectory).archiveDir(kind, categoryText(kind)));
    fileBox_->setFocus();
    // The pause runs every pending event, a close of this window included.
    const QPointer<LibraryBrowser> alive(this);
    pumpEvents(state_.responseDelay);
    // The QPointer is null if the window was deleted during the pause, so the suggestions list is
    // never touched after deletion.
    if (alive)
        fillSuggestions();
}

// Rebuilds the hidden suggestions from the .rar files in folder_, each as its title, while the
// file box lists every file whether it is an archive or not.
void LibraryBrowser::fillSuggestions() {
    // listFiles takes the folder with or without a trailing separator.
    const std::vector<ByteText> archives = listFiles(folder_, ByteText("*.rar"));
    suggestions_->clear();
    for (const ByteText& name : archives)
        suggestions_->addItem(bytesItem(stemOf(name)));
}

// Runs on each selection change. An emptied selection leaves the previous synopsis and cover in
// place.
void LibraryBrowser::showSynopsisAndCover() {
    const QList<QListWidgetItem*> selected = fileBox_->selectedItems();
    if (selected.isEmpty())
        return;
    const ByteText title = stemOf(itemBytes(selected.first()));
    const CategoryKind kind = shownKind();
    const LibraryLayout layout(state_.runDirectory);

    const ByteText synopsis =
        synopsisFromFile(readFile(layout.synopsisFile(kind, categoryText(kind), title)));
    const ByteText heading = title + gbk(" 简介：\r\n  ");
    ByteText text = heading + synopsis;
    // Text equal to the heading means the synopsis came back empty, for example from a missing
    // file. The notice then says there is none and that the category may need another harvest.
    if (text == heading)
        text += gbk("该文件没有简介  或者重新采集下该类文件！！");
    // A broken archive is told before the user tries to open it.
    text = brokenArchiveNotice(folder_ + kSeparator + itemBytes(selected.first())) + text;
    synopsisLabel_->setText(displayText(text));

    // The cover is looked up by title alone, without kind or category.
    coverBox_->showPicture(readFile(layout.cover(title)));
}

void LibraryBrowser::openSelectedFile(QListWidgetItem* item) {
    openInDesktop(folder_ + kSeparator + itemBytes(item));
}

void LibraryBrowser::openInDesktop(const ByteText& path) {
    // The library directory goes along with the path. A false result means no program opened the
    // file.
    if (openDocument(path, LibraryLayout(state_.runDirectory).libraryDir()))
        return;
    // Nothing on this desktop opens the file: the reader of our own does, for a novel.
    messageBox(gbk("没有可以打开这个文件的程序，文件没有打开。\r\n小说可以在 Lumora 里读：在文件上"
                   "点右键，选“阅读”。"),
               MessageStyle::information, this);
}

// Right-clicking an item selects it, so the actions work on that item; empty space shows no menu.
// The actions stay disabled unless the item is a .rar archive.
void LibraryBrowser::showFileMenu(const QPoint& place) {
    QListWidgetItem* item = fileBox_->itemAt(place);
    if (item == nullptr)
        return;
    fileBox_->setCurrentItem(item);
    const bool novel = selectedNovel().has_value();
    for (QAction* action : fileMenu_->actions())
        action->setEnabled(novel);
    // The point is in viewport coordinates, so it is mapped from the viewport to the screen. popup
    // returns at once.
    fileMenu_->popup(fileBox_->viewport()->mapToGlobal(place));
}

// Builds kind, category name, title and full archive path from the selected item and the shown
// kind. The extension check is byte-exact, so "X.RAR" is not a novel.
std::optional<NovelPlace> LibraryBrowser::selectedNovel() const {
    const QList<QListWidgetItem*> selected = fileBox_->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    const ByteText name = itemBytes(selected.first());
    const ByteText extension(".rar");
    if (textRight(name, textLength(extension)) != extension)
        return std::nullopt;
    const CategoryKind kind = shownKind();
    return NovelPlace{kind, categoryText(kind), stemOf(name), folder_ + kSeparator + name};
}

void LibraryBrowser::readSelectedNovel() {
    const auto novel = selectedNovel();
    if (!novel)
        return;
    // The reader's parent is this window and it opens without blocking.
    auto* reader = new ReaderWindow(LibraryLayout(state_.runDirectory), *novel, this);
    reader->show();
}

void LibraryBrowser::exportSelectedNovel() {
    const auto novel = selectedNovel();
    if (!novel)
        return;
    // A broken archive is refused before the user is asked where to save.
    if (const auto refusal = epubExportRefusal(*novel)) {
        messageBox(toByteText(QString::fromStdString(refusal->message)), MessageStyle::ok);
        return;
    }
    SaveDialogSettings settings;
    settings.directory = toByteText(QDir::homePath());
    settings.fileName = novel->title + ByteText(".epub");
    settings.typeEntry = gbk("EPUB 电子书");
    settings.defaultExtension = ByteText("epub");
    settings.createPrompt = false;
    // An empty path means the user cancelled the save dialog.
    const ByteText path = askSaveFileName(settings, this);
    if (path.empty())
        return;
    const EpubExport result = exportNovelEpub(LibraryLayout(state_.runDirectory), *novel, path);
    // A written book gets an information box; any other result gets an OK box with the export's
    // message.
    messageBox(
        toByteText(QString::fromStdString(result.message)),
        result.state == EpubExportState::written ? MessageStyle::information : MessageStyle::ok);
}

// Picks an index from 0 to count − 1 and puts that title in the search box. With no suggestions
// the box is cleared.
void LibraryBrowser::suggestTitle() {
    const int count = suggestions_->count();
    const int index = state_.random.next(0, count - 1);
    searchBox_->setText(count > 0 ? toQString(itemBytes(suggestions_->item(index))) : QString());
}

// Strips a trailing ".rar", then a trailing "rar" from what is left. "Dune.rar" and "Dunerar" both
// become "Dune".
void LibraryBrowser::searchTitle() {
    ByteText title = toByteText(searchBox_->text());
    // Byte-exact: "X.RAR" is searched as it stands.
    for (const ByteText& extension : {ByteText(".rar"), ByteText("rar")}) {
        if (textRight(title, textLength(extension)) == extension)
            title = textLeft(title, textLength(title) - textLength(extension));
    }

    const LibraryLayout layout(state_.runDirectory);
    // Searches the whole library using the profile's categories; an empty path means the title was
    // not found.
    const ByteText archivePath = findTitleArchive(layout, state_.profile, title);
    if (archivePath.empty()) {
        messageBox(
            gbk("寻找失败，原因如下：\r\n  ①：本文件不存在\r\n  ②：本文件存在但是本程序更新后"
                "没有采集过本类小说，采集时不论是否成功、失败！！"),
            MessageStyle::information);
        return;
    }
    // Only an OK answer hands the archive to the desktop.
    if (messageBox(gbk("寻找成功，是否打开？"), MessageStyle::okCancel) == Answer::ok)
        openInDesktop(archivePath);
}

// Zero or less stops the timer. Any other period restarts it, so the next suggestion comes a full
// period later.
void LibraryBrowser::setTimerPeriod(int ms) {
    if (ms <= 0) {
        suggestionTimer_->stop();
        return;
    }
    suggestionTimer_->setInterval(ms);
    suggestionTimer_->start();
}

}  // namespace lumora
