// lumora-screens: pictures of our own windows for the README and the mode chooser's help.
// Runs a real harvest against the in-process demo site in a temporary run directory; every
// picture is drawn by Qt, so it runs on any display (xvfb-run, or QT_QPA_PLATFORM=offscreen).
//
//   lumora-screens DOCS_DIR RESOURCES_DIR

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "batch/library_browser.h"
#include "batch/main_window.h"
#include "batch/progress_window.h"
#include "batch/update_window.h"
#include "platform/desktop/event_pump.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/qt_text.h"
#include "platform/http.h"
#include "single/main_window.h"
#include "tools/demo-site/demo_site.h"
#include "widgets/reader_window.h"

namespace {

using namespace lumora;

bool save(const QPixmap& picture, const QString& path) {
    const bool saved = picture.save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "FAILED", qPrintable(path), picture.width(),
                picture.height());
    return saved;
}

// The main window with the finished-category list dropped down: the window and the list's
// popup each drawn by Qt and put together where they lie on the screen, on a plain background
// of a desktop's colour where the list hangs below the window (a grab of the screen shows black
// there without a desktop behind it).
QPixmap mainWindowWithListOpen(MainWindow& window) {
    auto* categories = window.findChild<QComboBox*>(QString::fromUtf8("完本类"));
    categories->showPopup();
    pumpEvents(300);
    QWidget* popup = categories->view()->window();
    const QPixmap windowPicture = window.grab();
    QRect area(QPoint(0, 0), windowPicture.size() / windowPicture.devicePixelRatio());
    QRect popupPlace;
    if (popup && popup != &window && popup->isVisible()) {
        popupPlace = QRect(window.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->size());
        area = area.united(popupPlace);
    }
    QPixmap shot(area.size());
    shot.fill(QColor(0x3a, 0x6e, 0xa5));  // a desktop's blue, so that the window's edge shows
    QPainter painter(&shot);
    painter.drawPixmap(-area.topLeft(), windowPicture);
    if (!popupPlace.isNull())
        painter.drawPixmap(popupPlace.topLeft() - area.topLeft(), popup->grab());
    painter.end();
    categories->hidePopup();
    return shot;
}

// The picture shrunk into a size without squashing it, centred on a white ground.
QImage fitted(const QPixmap& picture, QSize size) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    const QPixmap shrunk = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    painter.drawPixmap((size.width() - shrunk.width()) / 2, (size.height() - shrunk.height()) / 2,
                       shrunk);
    painter.end();
    return canvas;
}

// The single-book edition on page 1 of the demo site's first finished category, a novel
// selected: the README's picture, and the mode chooser's "什么是单本？" picture (a GIF of 795 x
// 418 with one 256-colour table, as the chooser's help pictures were drawn).
bool singleBookPictures(const demo::DemoSite& site, const QString& docs, const QString& resources) {
    QTemporaryDir runDir;
    auto* window = new SingleBookWindow(toByteText(runDir.path()), site.profile());
    window->show();
    window->start();
    window->findChild<QTableWidget*>(QString::fromUtf8("超级列表框1"))->setCurrentCell(2, 0);
    pumpEvents(300);
    const QPixmap shot = window->grab();
    bool ok = save(shot, docs + "/single-book.png");

    const QString frame = runDir.filePath(QStringLiteral("help-single.png"));
    ok &= fitted(shot, {795, 418}).save(frame);
    const QString gif = resources + "/help-single.gif";
    // Our own convert by its full path: another one may come first on PATH.
    const int converted =
        QProcess::execute(QStringLiteral("/usr/bin/convert"),
                          {frame, QStringLiteral("+dither"), QStringLiteral("-colors"),
                           QStringLiteral("256"), QStringLiteral("GIF:") + gif});
    std::printf("%s %s (795x418)\n", converted == 0 ? "wrote" : "FAILED", qPrintable(gif));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ok && converted == 0;
}

// The file list's menu over the selected novel, cut from the screen, and the reader that its
// 阅读 opens, on the first chapter after the preface.
bool readerPictures(LibraryBrowser& browser, const QString& docs) {
    auto* files = browser.findChild<QListWidget*>(QString::fromUtf8("文件框1"));
    auto* menu = browser.findChild<QMenu*>(QString::fromUtf8("文件菜单"));
    if (!files || !menu || !files->currentItem())
        return false;
    emit files->customContextMenuRequested(files->visualItemRect(files->currentItem()).center());
    pumpEvents(300);
    const QRect area = browser.frameGeometry().united(menu->frameGeometry());
    bool ok = save(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                area.height()),
                   docs + "/library-browser-menu.png");
    menu->hide();
    menu->actions().value(0)->trigger();
    auto* reader = browser.findChild<ReaderWindow*>();
    if (!reader)
        return false;
    reader->resize(760, 520);
    reader->showChapter(reader->chapterCount() > 1 ? 1 : 0);
    pumpEvents(300);
    ok &= save(reader->grab(), docs + "/reader-window.png");
    reader->close();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumora-screens DOCS_DIR RESOURCES_DIR\n");
        return 2;
    }
    const QString docs = QString::fromLocal8Bit(argv[1]);
    const QString resources = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(docs);

    demo::DemoSite site;
    if (site.start(0) <= 0)
        return 1;
    QTemporaryDir runDir;
    ProgramState state;
    state.runDirectory = toByteText(runDir.path());
    state.profile = site.profile();
    state.endProgram = [](int) {};
    state.responseDelay = 20;
    const auto answers =
        test_hooks::answerMessageBoxes([](const ByteText&, MessageStyle) { return Answer::ok; });

    // A cover as the demo site draws it: the title in Chinese, so a person sees it is the right
    // one.
    const demo::NovelEntry& first = site.catalogue().page(CategoryKind::finished, 0, 1)[0];
    const ByteData cover = httpGet(state.profile.coverUrl(first.coverPath));
    QPixmap coverPicture;
    coverPicture.loadFromData(reinterpret_cast<const uchar*>(cover.data()),
                              static_cast<uint>(cover.size()));
    bool ok = save(coverPicture, docs + "/demo-cover.png");

    // The update window as it appears when the update server has a newer version.
    site.setUpdateVersion("1191");
    {
        auto* update = new UpdateWindow(state);
        pumpEvents(300);
        ok &= save(update->grab(), docs + "/update-window.png");
        delete update;
    }

    auto* window = new MainWindow(state);
    window->show();
    pumpEvents(300);
    ok &= save(window->grab(), docs + "/main-window.png");
    const QPixmap listOpen = mainWindowWithListOpen(*window);
    ok &= save(listOpen, docs + "/main-window-list.png");
    ok &= fitted(listOpen, {266, 194}).save(resources + "/help-batch.jpg", "JPG", 90);

    // The progress window halfway through a run.
    bool progressTaken = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* progress = window->findChild<ProgressWindow*>();
        if (progressTaken || !progress || !progress->textBox()->toPlainText().contains("3篇"))
            return;
        progressTaken = true;
        save(progress->grab(), docs + "/progress-window.png");
    });
    watch.start(5);
    window->findChild<QPushButton*>(QString::fromUtf8("按钮2"))->click();
    watch.stop();
    ok &= progressTaken;

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LibraryBrowser* browser = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<LibraryBrowser*>(w))
            browser = b;
    }
    if (browser) {
        auto* files = browser->findChild<QListWidget*>(QString::fromUtf8("文件框1"));
        files->setFocus();
        files->setCurrentRow(2);
        pumpEvents(300);
        ok &= save(browser->grab(), docs + "/library-browser.png");
        ok &= readerPictures(*browser, docs);
    }
    ok &= singleBookPictures(site, docs, resources);
    return ok && browser ? 0 : 1;
}
