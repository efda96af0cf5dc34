#pragma once

// The single-book edition's main window: one listing page of a category at a time as a list of
// novels, page navigation, the kind and category switches, the selected novel's cover and
// synopsis, and the download of its archive into a file the user names.

#include <QWidget>
#include <optional>

#include "core/byte_text.h"
#include "core/library_layout.h"
#include "core/site_profile.h"
#include "harvest/category_pages.h"
#include "harvest/listing_parser.h"
#include "platform/http.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace lumora {

class PictureBox;
class TransferProgressWindow;

class SingleBookWindow : public QWidget {
    Q_OBJECT
public:
    // maxTransfers: the covers of a page fetched at once at most.
    SingleBookWindow(ByteText runDirectory, SiteProfile profile, int maxTransfers = 4,
                     QWidget* parent = nullptr);
    // The window going deletes the page cache, the batch edition's pages included, unless the
    // batch edition still runs from the same directory.
    ~SingleBookWindow() override;

    // The start: the cache and covers directories, then page 1 of the selected category (at
    // first the first finished one).
    void start();

    int shownPage() const { return shownPage_; }
    int lastPage() const { return lastPage_; }
    // Whether a page show is running (a click then waits for it or replaces it).
    bool showingPage() const { return showing_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Download {
        ByteText title;
        ByteText archiveUrl;
    };

    void createDirectories();
    CategoryKind selectedKind() const;
    QComboBox* categoryList(CategoryKind kind) const;
    QComboBox* urlList(CategoryKind kind) const;
    // Navigation and switches: each sets the page to show, then asks for the show.
    void navigate(PageButton button);
    void jump();
    void switchKind(CategoryKind kind);
    void switchCategory(CategoryKind kind, int index);

    // Shows the page asked for last. A request while a show runs replaces that show: it stops
    // at its next block, and the newest request is shown from the start.
    void requestShow();
    bool superseded() const;
    void showPage();
    void addNovelRow(const ByteText& block, const HttpResponse& cover);
    void showSelectedNovel(int row);
    void clearShownNovel();
    ByteText selectedCell(int column) const;
    void downloadClicked();
    void download(const Download& novel);
    // Whatever waited for the running work: a download clicked during a show, a close.
    void afterWork();

    ByteText runDirectory_;
    SiteProfile profile_;
    LibraryLayout layout_;
    ListingParser parser_;  // the working texts, kept for as long as the program runs

    int maxTransfers_;
    int shownPage_ = 1;
    int lastPage_ = 0;
    bool showing_ = false;
    bool downloading_ = false;
    bool closeRequested_ = false;
    unsigned requestedShow_ = 0;  // counts the show requests
    unsigned runningShow_ = 0;    // the request that the running show serves
    std::optional<Download> pendingDownload_;
    ShownPageCache pageCache_;

    QTableWidget* novelList_;
    PictureBox* coverBox_;
    QLabel* synopsisLabel_;
    QRadioButton* finishedKind_;
    QRadioButton* ongoingKind_;
    QComboBox* finishedCategories_;
    QComboBox* ongoingCategories_;
    QLineEdit* pageBox_;
    QPushButton* downloadButton_;
    QLabel* totalLabel_;
    QLabel* pageCountLabel_;
    QComboBox* finishedUrls_;
    QComboBox* ongoingUrls_;
    TransferProgressWindow* progress_;
};

}  // namespace lumora
