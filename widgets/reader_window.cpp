/*
 * Shows a novel one chapter at a time, with a chapter list, previous and next buttons and a font
 * size box. The kept position is loaded once, in the constructor. keepPosition saves it on each
 * chapter change, on closing, and one second after scrolling or a font change comes to rest. A
 * line asked for before the window is shown waits in pendingLine_ until showEvent, since scrolling
 * needs the view's final size. Signal blockers keep changes made by the program from running the
 * user handlers.
 */
#include "widgets/reader_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "library/novel_text.h"
#include "platform/desktop/qt_text.h"
#include "widgets/designer.h"
#include "widgets/take_keyboard.h"

namespace lumora {

namespace {

// Each scroll restarts the single-shot timer, so a long scroll writes the position once, a second
// after it stops.
constexpr int kKeepDelayMs = 1000;  // a scroll is kept once it has rested this long
constexpr int kMinFontSize = 8;
constexpr int kMaxFontSize = 48;

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ReaderWindow::ReaderWindow(const LibraryLayout& layout, const NovelPlace& novel, QWidget* parent)
    : QWidget(parent, Qt::Window),
      positionFile_(readingPositionFile(layout, novel.kind, novel.category, novel.title)),
      novel_(std::make_unique<NovelText>(readNovelText(novel.archive))) {
    setObjectName(ui("阅读窗口"));
    // The window deletes itself when closed, so whoever opened it must not use or delete it after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ui("《") + toQString(novel.title) + ui("》 - Lumora 阅读"));
    resize(900, 640);

    chapterList_ = new QListWidget;
    chapterList_->setObjectName(ui("章节列表"));
    textView_ = new QPlainTextEdit;
    textView_->setObjectName(ui("正文"));
    textView_->setReadOnly(true);
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    previousButton_ = new QPushButton(ui("上一章"));
    previousButton_->setObjectName(ui("上一章"));
    nextButton_ = new QPushButton(ui("下一章"));
    nextButton_->setObjectName(ui("下一章"));
    // The shortcuts work from anywhere in the window, and a disabled button's shortcut does
    // nothing at the first and the last chapter.
    previousButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    nextButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    previousButton_->setToolTip(ui("上一章（Ctrl+PageUp）"));
    nextButton_->setToolTip(ui("下一章（Ctrl+PageDown）"));
    fontSize_ = new QSpinBox;
    fontSize_->setObjectName(ui("字号"));
    fontSize_->setRange(kMinFontSize, kMaxFontSize);
    fontSize_->setSuffix(ui(" 磅"));
    status_ = new QLabel;
    status_->setObjectName(ui("说明"));
    status_->setTextFormat(Qt::PlainText);
    keepTimer_ = new QTimer(this);
    keepTimer_->setSingleShot(true);
    keepTimer_->setInterval(kKeepDelayMs);

    auto* splitter = new QSplitter;
    splitter->addWidget(chapterList_);
    splitter->addWidget(textView_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 680});
    auto* bar = new QHBoxLayout;
    bar->addWidget(previousButton_);
    bar->addWidget(nextButton_);
    bar->addSpacing(12);
    bar->addWidget(new QLabel(ui("字号")));
    bar->addWidget(fontSize_);
    bar->addSpacing(12);
    bar->addWidget(status_, 1);
    auto* column = new QVBoxLayout(this);
    column->addWidget(splitter, 1);
    column->addLayout(bar);

    for (const Chapter& chapter : novel_->chapters) {
        auto* item = new QListWidgetItem(fromUtf8(chapter.title));
        if (chapter.kind == SectionKind::volume) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
        chapterList_->addItem(item);
    }

    connect(chapterList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != chapter_)
            showChapter(row);
    });
    connect(previousButton_, &QPushButton::clicked, this, [this] { showChapter(chapter_ - 1); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { showChapter(chapter_ + 1); });
    connect(fontSize_, &QSpinBox::valueChanged, this, [this](int points) {
        // The top paragraph is read before the font changes and scrolled back to afterwards, so
        // that, for example, paragraph 40 at the top at 14 points is still at the top at 20
        // points.
        const int line = topLine();
        applyFontSize(points);
        scrollToLine(line);
        keepTimer_->start();
    });
    connect(textView_->verticalScrollBar(), &QScrollBar::valueChanged, keepTimer_,
            qOverload<>(&QTimer::start));
    connect(keepTimer_, &QTimer::timeout, this, &ReaderWindow::keepPosition);
    // A shortcut, not the window's key filter: the text view takes the keys it is given, Esc
    // among them, before the window would see them.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    // Opened from another window: the keys go to the reader, not to the window it came from.
    takeKeyboardWhenShown(this);

    // Without a kept position the default ReadingPosition is used, and a kept font size of zero or
    // less falls back to kDefaultFontSize.
    const ReadingPosition kept = loadReadingPosition(positionFile_).value_or(ReadingPosition{});
    {
        // Blocked so that setting the kept size does not run the size handler, which would scroll
        // and start the keep timer before any chapter is shown.
        const QSignalBlocker block(fontSize_);
        fontSize_->setValue(kept.fontSize > 0 ? kept.fontSize : kDefaultFontSize);
    }
    applyFontSize(fontSize_->value());

    const std::string note = novelTextNote(*novel_);
    // A novel that is not ready shows only its note; chapter_ stays -1, so keepPosition saves
    // nothing while it does.
    if (novel_->state != NovelTextState::ready) {
        showNote(fromUtf8(note));
        return;
    }
    status_->setText(ui("编码：") + ui(encodingName(novel_->text.encoding)) +
                     (note.empty() ? QString() : ui("。") + fromUtf8(note)));
    // A kept chapter past the end opens the last chapter, because showChapter clamps it.
    showChapter(kept.chapter, kept.line);
}

ReaderWindow::~ReaderWindow() = default;

int ReaderWindow::chapterCount() const {
    return static_cast<int>(novel_->chapters.size());
}

int ReaderWindow::currentChapter() const {
    return chapter_;
}

void ReaderWindow::showChapter(int index, int line) {
    if (novel_->chapters.empty())
        return;
    // With 30 chapters, for example, index -1 becomes 0 and index 45 becomes 29.
    index = std::clamp(index, 0, chapterCount() - 1);
    const Chapter& chapter = novel_->chapters[static_cast<size_t>(index)];
    chapter_ = index;
    // One chapter at a time: the view holds a chapter, never the whole novel, so it scrolls
    // smoothly whatever the novel's size.
    textView_->setPlainText(fromUtf8(chapter.title) + QChar('\n') +
                            fromUtf8(novel_->body(chapter)));
    {
        // Blocked so that selecting the row does not call back into showChapter through
        // currentRowChanged.
        const QSignalBlocker block(chapterList_);
        chapterList_->setCurrentRow(index);
    }
    previousButton_->setEnabled(index > 0);
    nextButton_->setEnabled(index + 1 < chapterCount());
    // Before the window is shown the view does not have its final size yet, so the line is held
    // for showEvent.
    if (isVisible()) {
        scrollToLine(line);
        pendingLine_ = -1;
    } else {
        pendingLine_ = line;
    }
    // Saves at once, so a chapter change is kept even if the program ends before the timer fires.
    keepPosition();
}

int ReaderWindow::topLine() const {
    // The block under the view's top-left corner is the paragraph shown first, so lines count
    // paragraphs, not wrapped screen lines.
    return textView_->cursorForPosition(QPoint(0, 0)).blockNumber();
}

void ReaderWindow::scrollToLine(int line) {
    // From the end back to the line, so that the line comes to rest at the top of the view.
    QTextCursor cursor(textView_->document());
    cursor.movePosition(QTextCursor::End);
    textView_->setTextCursor(cursor);
    textView_->ensureCursorVisible();
    // A negative line becomes 0, and a line past the chapter's last block gives an invalid block,
    // which sends the view to the start.
    const QTextBlock block = textView_->document()->findBlockByNumber(std::max(line, 0));
    cursor.setPosition(block.isValid() ? block.position() : 0);
    textView_->setTextCursor(cursor);
    textView_->ensureCursorVisible();
}

ReadingPosition ReaderWindow::position() const {
    // Before the window is first shown the kept line is still to be scrolled to.
    return {std::max(chapter_, 0), pendingLine_ >= 0 ? pendingLine_ : topLine(),
            fontSize_->value()};
}

void ReaderWindow::keepPosition() {
    keepTimer_->stop();
    if (chapter_ >= 0)
        (void)saveReadingPosition(positionFile_, position());
}

void ReaderWindow::closeEvent(QCloseEvent* event) {
    // Saves before the close goes on; because of WA_DeleteOnClose the window is destroyed
    // afterwards.
    keepPosition();
    QWidget::closeEvent(event);
}

void ReaderWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Scrolls to the held line once the view has its size, then stops the timer that this scroll
    // started: showChapter already saved that line through pendingLine_.
    if (pendingLine_ >= 0) {
        scrollToLine(pendingLine_);
        pendingLine_ = -1;
        keepTimer_->stop();
    }
}

void ReaderWindow::showNote(const QString& note) {
    textView_->setPlainText(note);
    status_->setText(note);
    previousButton_->setEnabled(false);
    nextButton_->setEnabled(false);
}

void ReaderWindow::applyFontSize(int points) {
    QFont font = textView_->font();
    font.setPointSize(points);
    textView_->setFont(font);
}

}  // namespace lumora
