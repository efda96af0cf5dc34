#include "single/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <deque>

#include "core/gbk.h"
#include "core/path.h"
#include "harvest/archive_keeping.h"
#include "harvest/listing_fetch.h"
#include "platform/cache_claim.h"
#include "platform/desktop/blocking_fetch.h"
#include "platform/desktop/event_pump.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/progress_fetch.h"
#include "platform/desktop/qt_text.h"
#include "platform/desktop/save_dialog.h"
#include "platform/files.h"
#include "platform/http_transfers.h"
#include "platform/writable_file.h"
#include "single/transfer_progress.h"
#include "widgets/category_lists.h"
#include "widgets/designer.h"
#include "widgets/display_text.h"
#include "widgets/item_bytes.h"

namespace lumora {

namespace {

// The novel list's columns.
enum Column { titleColumn = 0, authorColumn = 1, archiveColumn = 2, synopsisColumn = 3 };

// A show lets the window breathe this long after every block.
constexpr int kBlockPauseMs = 1;

// What the save dialog adds to a name without an extension.
constexpr const char* kArchiveExtension = "rar";

// The title cell keeps the cover's bytes when the title names no cover file.
constexpr int kCoverBytesRole = kItemBytesRole + 1;

// What the synopsis label says while no novel is selected.
QString disclaimer() {
    return ui("声明，小说采集于互联网，仅供参考，请24小时内删除，如喜欢请阅读正版！ ");
}

}  // namespace

SingleBookWindow::SingleBookWindow(ByteText runDirectory, SiteProfile profile, int maxTransfers,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      runDirectory_(std::move(runDirectory)),
      profile_(std::move(profile)),
      layout_(runDirectory_),
      parser_(profile_),
      maxTransfers_(maxTransfers) {
    setWindowTitle(ui("Lumora-单本版    BY：Tamber"));
    setDesignedFont(this);
    setFixedDesignedSize(this, {853, 418});
    move(50, 50);
    setAttribute(Qt::WA_DeleteOnClose);

    novelList_ = placeControl<QTableWidget>(this, "超级列表框1", {0, 0, 568, 344}, 0, 4);
    novelList_->setHorizontalHeaderLabels({ui("小说名"), ui("作者"), ui("下载地址"), ui("简介")});
    // The synopsis column is one pixel wide: it holds the synopsis without showing it.
    novelList_->horizontalHeader()->setMinimumSectionSize(1);
    const int widths[] = {130, 80, 350, 1};
    for (int column = 0; column < 4; ++column)
        novelList_->setColumnWidth(column, widths[column]);
    // A report-style list: whole rows, one at a time, no row numbers, nothing to edit.
    novelList_->verticalHeader()->hide();
    novelList_->verticalHeader()->setDefaultSectionSize(novelList_->fontMetrics().height() + 6);
    novelList_->setShowGrid(false);
    novelList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    novelList_->setSelectionMode(QAbstractItemView::SingleSelection);
    novelList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    novelList_->setWordWrap(false);

    coverBox_ = placeControl<PictureBox>(this, "图片框1", {576, 8, 232, 216});
    synopsisLabel_ = placeControl<QLabel>(this, "标签4", {576, 240, 248, 104}, disclaimer());
    synopsisLabel_->setTextFormat(Qt::PlainText);  // synopses are never markup
    synopsisLabel_->setWordWrap(true);
    synopsisLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    finishedKind_ = placeControl<QRadioButton>(this, "单选框1", {8, 361, 48, 20}, ui("完本"));
    ongoingKind_ = placeControl<QRadioButton>(this, "单选框2", {72, 361, 56, 20}, ui("连载中"));
    finishedKind_->setChecked(true);
    finishedCategories_ = placeControl<QComboBox>(this, "完本类", {152, 361, 96, 20});
    ongoingCategories_ = placeControl<QComboBox>(this, "连载类", {153, 361, 96, 20});
    // The URL lists lie below the visible area: the category lists' second column.
    finishedUrls_ = placeControl<QComboBox>(this, "完本网页", {152, 472, 264, 20});
    ongoingUrls_ = placeControl<QComboBox>(this, "连载网页", {200, 528, 264, 20});
    finishedUrls_->setEditable(true);
    ongoingUrls_->setEditable(true);
    fillCategories(finishedCategories_, profile_.categories(CategoryKind::finished), finishedUrls_);
    fillCategories(ongoingCategories_, profile_.categories(CategoryKind::ongoing), ongoingUrls_);
    finishedUrls_->hide();
    ongoingUrls_->hide();

    struct SmallButton {
        const char* name;
        QRect place;
        const char* text;
        const char* tip;
        PageButton page;
    };
    const SmallButton smallButtons[] = {
        {"超级按钮4", {258, 361, 25, 20}, "<<", "首页", PageButton::first},
        {"超级按钮1", {288, 361, 20, 20}, "<", "上一页", PageButton::previous},
        {"超级按钮2", {312, 361, 20, 20}, ">", "下一页", PageButton::next},
        {"超级按钮3", {336, 361, 25, 20}, ">>", "末页", PageButton::last},
    };
    for (const SmallButton& b : smallButtons) {
        auto* button = placeControl<QToolButton>(this, b.name, b.place);
        button->setText(ui(b.text));
        button->setToolTip(ui(b.tip));
        connect(button, &QToolButton::clicked, this, [this, page = b.page] { navigate(page); });
    }
    auto* jumpButton = placeControl<QPushButton>(this, "按钮1", {368, 361, 48, 20}, ui("跳转到"));
    pageBox_ = placeControl<QLineEdit>(this, "编辑框1", {424, 361, 32, 20}, ui("1"));
    placeControl<QLabel>(this, "标签1", {464, 361, 32, 24}, ui("页"));
    downloadButton_ = placeControl<QPushButton>(this, "按钮2", {488, 352, 56, 32}, ui("下载"));
    totalLabel_ = placeControl<QLabel>(this, "标签2", {548, 361, 140, 24}, ui("本类共计："));
    pageCountLabel_ = placeControl<QLabel>(this, "标签3", {698, 361, 118, 24}, ui("共："));
    for (QLabel* label : {totalLabel_, pageCountLabel_})
        label->setTextFormat(Qt::PlainText);  // the total is cut from the page as it stands
    for (QPushButton* button : {jumpButton, downloadButton_})
        button->setAutoDefault(false);

    progress_ = new TransferProgressWindow(this);

    connect(jumpButton, &QPushButton::clicked, this, &SingleBookWindow::jump);
    connect(downloadButton_, &QPushButton::clicked, this, &SingleBookWindow::downloadClicked);
    connect(finishedKind_, &QRadioButton::clicked, this,
            [this] { switchKind(CategoryKind::finished); });
    connect(ongoingKind_, &QRadioButton::clicked, this,
            [this] { switchKind(CategoryKind::ongoing); });
    // activated comes from the user only, also for the item already selected.
    connect(finishedCategories_, &QComboBox::activated, this,
            [this](int index) { switchCategory(CategoryKind::finished, index); });
    connect(ongoingCategories_, &QComboBox::activated, this,
            [this](int index) { switchCategory(CategoryKind::ongoing, index); });
    // A row the user selects, by mouse or keyboard. The list also makes a row current on its
    // own, without selecting it (row 0 when the focus comes back from a message box or the
    // progress window): that shows nothing, and neither does the selected row selected again.
    // A selection that goes (a new page, another category) takes its novel with it.
    connect(novelList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!selected.indexes().isEmpty())
                    showSelectedNovel(selected.indexes().first().row());
                else if (!novelList_->selectionModel()->hasSelection())
                    clearShownNovel();
            });

    ongoingCategories_->hide();
    finishedCategories_->show();
}

SingleBookWindow::~SingleBookWindow() {
    // Deleted with every cached page, unless another of our programs still uses it.
    (void)releaseCache(layout_.cacheDir());
}

void SingleBookWindow::start() {
    claimCache(layout_.cacheDir());
    createDirectories();
    shownPage_ = 1;
    requestShow();
}

void SingleBookWindow::createDirectories() {
    (void)createDirectory(layout_.cacheDir());
    // Covers go into the library's covers directory, which the batch edition may never have
    // made. Each creation fails harmlessly when the directory is there.
    (void)createDirectory(layout_.libraryDir());
    (void)createDirectory(layout_.coverDir());
}

void SingleBookWindow::closeEvent(QCloseEvent* event) {
    // The running work is stopped first (a show at its next block) and the window closes after
    // it, so that nothing it uses goes away under it.
    if (showing_ || downloading_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

CategoryKind SingleBookWindow::selectedKind() const {
    return finishedKind_->isChecked() ? CategoryKind::finished : CategoryKind::ongoing;
}

QComboBox* SingleBookWindow::categoryList(CategoryKind kind) const {
    return kind == CategoryKind::finished ? finishedCategories_ : ongoingCategories_;
}

QComboBox* SingleBookWindow::urlList(CategoryKind kind) const {
    return kind == CategoryKind::finished ? finishedUrls_ : ongoingUrls_;
}

void SingleBookWindow::navigate(PageButton button) {
    const PageMove move = pageMove(button, toByteText(pageBox_->text()), lastPage_);
    if (!move.refusal.empty()) {
        messageBox(move.refusal, MessageStyle::ok);
        return;
    }
    shownPage_ = move.page;
    if (move.writesPageBox)
        pageBox_->setText(toQString(toText(shownPage_)));
    requestShow();
}

void SingleBookWindow::jump() {
    navigate(PageButton::jump);
}

void SingleBookWindow::switchKind(CategoryKind kind) {
    finishedCategories_->setVisible(kind == CategoryKind::finished);
    ongoingCategories_->setVisible(kind == CategoryKind::ongoing);
    urlList(kind)->setCurrentIndex(categoryList(kind)->currentIndex());
    pageBox_->setText(ui("1"));
    jump();
}

void SingleBookWindow::switchCategory(CategoryKind kind, int index) {
    urlList(kind)->setCurrentIndex(index);
    pageBox_->setText(ui("1"));
    jump();
}

void SingleBookWindow::requestShow() {
    ++requestedShow_;
    // A show already running sees the new request at its next block, stops there, and the loop
    // below shows the newest page: two shows never fill the list at once.
    if (showing_)
        return;
    showing_ = true;
    while (runningShow_ != requestedShow_ && !closeRequested_) {
        runningShow_ = requestedShow_;
        showPage();
    }
    showing_ = false;
    afterWork();
}

bool SingleBookWindow::superseded() const {
    return runningShow_ != requestedShow_ || closeRequested_;
}

void SingleBookWindow::showPage() {
    createDirectories();
    const CategoryKind kind = selectedKind();
    const ByteText category = currentItemBytes(categoryList(kind));
    const ByteText cacheFile = layout_.singleListingPage(category, shownPage_);
    const ByteText url = SiteProfile::listingUrl(currentItemBytes(urlList(kind)), shownPage_);
    if (pageCache_.needsFetch(cacheFile, url)) {
        progress_->begin(ui("正在读取") + toQString(category) + ui("第") +
                         toQString(toText(shownPage_)) + ui("页"));
        const HttpResponse page = fetchBlockingWithProgress(
            url, [this](const TransferProgress& p) { progress_->report(p); });
        progress_->end();
        if (superseded())
            return;
        // Not kept when it is no page of the site: the next show of it asks again.
        if (!listingPageCame(page, profile_)) {
            messageBox(unreachableMessage(profile_), MessageStyle::information);
            return;
        }
        if (writeFile(cacheFile, page.body))
            pageCache_.fetched(cacheFile, url);
    }
    if (superseded())
        return;

    novelList_->setRowCount(0);
    const ByteText pageText = textOf(readFile(cacheFile));
    const CategoryCounts counts = categoryCounts(profile_, pageText, kind);
    parser_.cutList(pageText, kind);
    lastPage_ = counts.lastPage;
    totalLabel_->setText(toQString(novelTotalCaption(counts.totalText)));
    pageCountLabel_->setText(toQString(pageCountCaption(lastPage_)));

    // Every block's cover is asked for at once, the empty block's that ends a short page too, so
    // that the page waits on the network about once; the rows still come in page order.
    HttpTransfers covers(maxTransfers_);
    std::deque<HttpTransfers::Id> coverRequests;
    for (const ByteText& coverUrl : pageCoverUrls(profile_, pageText, kind))
        coverRequests.push_back(covers.start(coverUrl));

    parser_.walkBlocks(
        pageBlockLimit(kind),
        [&](const ByteText& block) {
            if (superseded() || coverRequests.empty()) {
                // A newer request replaces this show: it ends here as a page ends, with an
                // empty block; the covers still coming are dropped with their transfers.
                parser_.extractNovel(ByteText());
                return;
            }
            const HttpResponse cover = takeBlocking(covers, coverRequests.front());
            coverRequests.pop_front();
            addNovelRow(block, cover);
        },
        [] { pumpEvents(kBlockPauseMs); });
}

void SingleBookWindow::addNovelRow(const ByteText& block, const HttpResponse& cover) {
    const NovelRecord novel = takeShownBlock(parser_, layout_, block, cover);
    if (novel.title.empty())
        return;
    const int row = novelList_->rowCount();
    novelList_->insertRow(row);
    QTableWidgetItem* titleItem = bytesTableItem(novel.title);
    // A title that cannot name a file (a line break in it, a byte no file name can hold) has no
    // cover file: the row keeps the picture itself.
    if (cover.succeeded() && fileSize(layout_.cover(novel.title)) <= 0)
        titleItem->setData(kCoverBytesRole, QByteArray(cover.body.data(),
                                                       static_cast<qsizetype>(cover.body.size())));
    novelList_->setItem(row, titleColumn, titleItem);
    novelList_->setItem(row, authorColumn, bytesTableItem(novel.author));
    novelList_->setItem(row, archiveColumn, bytesTableItem(novel.archiveUrl));
    novelList_->setItem(row, synopsisColumn, bytesTableItem(novel.synopsis));
}

void SingleBookWindow::showSelectedNovel(int row) {
    const QTableWidgetItem* titleItem = novelList_->item(row, titleColumn);
    const ByteText title = itemBytes(titleItem);
    ByteData cover = readFile(layout_.cover(title));
    if (cover.empty() && titleItem != nullptr) {
        const QByteArray kept = titleItem->data(kCoverBytesRole).toByteArray();
        cover.assign(kept.constData(), static_cast<size_t>(kept.size()));
    }
    coverBox_->showPicture(cover);
    synopsisLabel_->setText(displayText(itemBytes(novelList_->item(row, synopsisColumn))));
}

void SingleBookWindow::clearShownNovel() {
    coverBox_->showPicture(QImage());
    synopsisLabel_->setText(disclaimer());
}

ByteText SingleBookWindow::selectedCell(int column) const {
    const QList<QTableWidgetItem*> selected = novelList_->selectedItems();
    if (selected.isEmpty())
        return {};
    return itemBytes(novelList_->item(selected.first()->row(), column));
}

void SingleBookWindow::downloadClicked() {
    const Download novel{selectedCell(titleColumn), selectedCell(archiveColumn)};
    if (novel.archiveUrl.empty()) {
        messageBox(gbk("没有选中小说：请先在列表中点选一篇小说，再点“下载”。"), MessageStyle::ok,
                   this);
        return;
    }
    if (showing_) {
        // The novel clicked now is downloaded once the show has ended.
        pendingDownload_ = novel;
        return;
    }
    download(novel);
}

void SingleBookWindow::download(const Download& novel) {
    SaveDialogSettings settings;
    settings.directory = runDirectory_;
    // The title as a name that can be saved: a line break or a separator in it would make the
    // proposal fail only after the download.
    settings.fileName = savableFileName(novel.title, textLength(ByteText(kArchiveExtension)) + 1);
    settings.typeEntry = gbk("压缩文件（*.rar）");
    settings.defaultExtension = ByteText(kArchiveExtension);
    settings.overwritePrompt = true;
    settings.createPrompt = true;
    const ByteText path = askSaveFileName(settings, this);
    if (path.empty()) {
        messageBox(gbk("文件名不得为空！！"), MessageStyle::ok);
        return;
    }
    // Nothing is fetched for a file that cannot be written.
    if (!canWriteFile(path)) {
        messageBox(gbk("保存失败：所选的文件无法写入。"), MessageStyle::information);
        return;
    }

    downloading_ = true;
    progress_->begin(ui("正在下载：") + toQString(novel.title));
    const HttpResponse archive = fetchBlockingWithProgress(
        novel.archiveUrl, [this](const TransferProgress& p) { progress_->report(p); },
        kProgressQuietMs, BodyKind::archive);
    progress_->end();
    downloading_ = false;
    // A failed request or an archive that is not whole never replaces what the chosen path
    // held; the user learns of it.
    const ArchiveDownload judged = judgeArchiveDownload(archive);
    if (!archive.succeeded()) {
        messageBox(gbk("下载失败：没有收到完整的压缩文件，所选的文件没有写入。"),
                   MessageStyle::information);
    } else if (!judged.keep) {
        messageBox(gbk("下载失败：网站发来的不是完整的压缩文件（") + judged.reason +
                       gbk("），所选的文件没有写入。"),
                   MessageStyle::information);
    } else if (!writeFile(path, archive.body)) {
        messageBox(gbk("保存失败：所选的文件无法写入。"), MessageStyle::information);
    }
    afterWork();
}

void SingleBookWindow::afterWork() {
    if (closeRequested_) {
        pendingDownload_.reset();
        close();
        return;
    }
    if (pendingDownload_ && !showing_) {
        const Download novel = *pendingDownload_;
        pendingDownload_.reset();
        download(novel);
    }
}

}  // namespace lumora
