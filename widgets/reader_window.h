#pragma once

// The reader: a harvested novel read in Lumora, one chapter at a time. The chapter list beside
// the text, the previous and next chapter, the font size; the position (chapter, first line shown
// and font size) is kept per novel in the library and taken up again at the next opening. Esc
// closes it. Shared by the editions: it needs only the library layout and the novel's place.

#include <QWidget>
#include <memory>

#include "core/library_layout.h"
#include "library/novel_lookup.h"
#include "library/reading_position.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace lumora {

struct NovelText;

class ReaderWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultFontSize = 14;

    ReaderWindow(const LibraryLayout& layout, const NovelPlace& novel, QWidget* parent = nullptr);
    ~ReaderWindow() override;

    int chapterCount() const;
    int currentChapter() const;
    // Shows a chapter from the given line on; out-of-range indexes are brought into range.
    void showChapter(int index, int line = 0);
    // The first line (paragraph) of the chapter that is shown at the top, and showing a line
    // there.
    int topLine() const;
    void scrollToLine(int line);
    // The position as it would be kept now, and keeping it.
    ReadingPosition position() const;
    void keepPosition();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showNote(const QString& note);
    void applyFontSize(int points);

    ByteText positionFile_;
    std::unique_ptr<NovelText> novel_;
    int chapter_ = -1;
    int pendingLine_ = -1;  // the kept line, scrolled to once the view has its size

    QListWidget* chapterList_;
    QPlainTextEdit* textView_;
    QPushButton* previousButton_;
    QPushButton* nextButton_;
    QSpinBox* fontSize_;
    QLabel* status_;
    QTimer* keepTimer_;
};

}  // namespace lumora
