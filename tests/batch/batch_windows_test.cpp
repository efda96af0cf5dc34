#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include <qpa/qwindowsysteminterface.h>

#include "batch/batch_app.h"
#include "batch/library_browser.h"
#include "batch/main_window.h"
#include "batch/mode_chooser.h"
#include "batch/progress_window.h"
#include "batch/update_window.h"
#include "core/gbk.h"
#include "harvest/harvest_run.h"
#include "platform/desktop/event_pump.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/qt_text.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/ini_file.h"
#include "tests/support/caption_fit.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/demo_site.h"
#include "widgets/designer.h"
#include "widgets/item_bytes.h"
#include "widgets/links.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

QString ui(const char* utf8) {
    return QString::fromUtf8(utf8);
}

template <typename Control>
Control* control(QWidget* window, const char* name) {
    return fixture::control<Control>(window, name);
}

using fixture::waitFor;

// A run directory, the demo site, and recorders for message boxes, what goes to the desktop and
// the end.
class BatchWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(runDir.empty());
        ASSERT_GT(site.start(0), 0);
        state.runDirectory = ByteText(runDir);
        state.profile = site.profile();
        state.updateKey = parsePublicKey(site.publicKeyLine());
        state.endProgram = [this](int code) { endCodes.push_back(code); };
    }

    void TearDown() override {
        fixture::closeAllWindows();
        site.stop();
    }

    LibraryLayout layout() const { return LibraryLayout(ByteText(runDir)); }

    demo::DemoSite site;
    fixture::TemporaryDirectory temporary;
    const std::string& runDir = temporary.path();
    ProgramState state;
    std::vector<int> endCodes;
    fixture::DesktopRecorders desktop;
    std::vector<fixture::AskedMessage>& asked = desktop.asked;
    std::deque<Answer>& answers = desktop.answers;  // given in order; OK once they run out
    std::vector<ByteText>& opened = desktop.opened;
};

// The mode chooser runs modally: act on it from inside its own loop.
void whenChooserOpens(const std::function<void(ModeChooser*)>& act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* chooser = qobject_cast<ModeChooser*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(chooser);
        }
    });
    poll->start(10);
}

TEST_F(BatchWindowsTest, StartChecksTheServersVersion) {
    struct Case {
        const char* serverVersion;  // nullptr: the server cannot be reached
        bool offered;
    };
    const Case cases[] = {
        {"1190", false}, {"1190.00000005", false}, {"", false}, {"1191", true}, {nullptr, false}};
    for (const auto& c : cases) {
        if (c.serverVersion) {
            site.setUpdateVersion(c.serverVersion);
        } else {
            site.stop();
        }
        BatchApp app(state);
        bool chooserOpened = false;
        if (!c.offered) {
            whenChooserOpens([&](ModeChooser* chooser) {
                chooserOpened = true;
                QTest::mouseClick(control<QPushButton>(chooser, "按钮1"), Qt::LeftButton);
            });
        }
        app.start();
        ASSERT_NE(app.mainWindow(), nullptr);
        EXPECT_FALSE(app.mainWindow()->isVisible());
        if (c.offered) {
            UpdateWindow* update = app.updateWindow();
            ASSERT_NE(update, nullptr);
            EXPECT_TRUE(update->isVisible());
            EXPECT_TRUE(update->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(control<QLineEdit>(update, "编辑框2")->text(), ui("1190"));
            EXPECT_EQ(control<QLineEdit>(update, "编辑框3")->text(), ui("1191"));
            update->deleteLater();
        } else {
            EXPECT_TRUE(waitFor([&] { return app.mainWindow() && app.mainWindow()->isVisible(); }))
                << (c.serverVersion ? c.serverVersion : "unreachable");
            EXPECT_TRUE(chooserOpened);
            EXPECT_EQ(app.updateWindow(), nullptr);
        }
        if (!c.serverVersion)
            site.start(0);
        app.mainWindow()->hide();
    }
    EXPECT_TRUE(endCodes.empty());
}

TEST_F(BatchWindowsTest, QuitAndCancelInTheUpdateWindowLeadToTheChooser) {
    site.setUpdateVersion("1191");
    for (const bool byQuit : {true, false}) {
        BatchApp app(state);
        app.start();
        ASSERT_TRUE(app.updateWindow() && app.updateWindow()->isVisible());
        bool chooserOpened = false;
        whenChooserOpens([&](ModeChooser* chooser) {
            chooserOpened = true;
            chooser->reject();
        });
        if (byQuit) {
            QTest::mouseClick(control<QPushButton>(app.updateWindow(), "按钮2"), Qt::LeftButton);
        } else {
            answers = {Answer::cancel, Answer::cancel};
            QTest::mouseClick(control<QPushButton>(app.updateWindow(), "按钮1"), Qt::LeftButton);
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_EQ(asked[0].style, MessageStyle::question);
            EXPECT_EQ(asked[1].text,
                      gbk("更新文件不知道怎么回事一直误报，放心绝对没有毒，如果更新请确认！！"));
            EXPECT_EQ(asked[1].style, MessageStyle::okCancel);
            EXPECT_TRUE(opened.empty());  // Cancel on the first question opens no report
        }
        EXPECT_TRUE(waitFor([&] { return chooserOpened; }));
        // A closed chooser ends the program: no window is left to show.
        EXPECT_TRUE(waitFor([&] { return !endCodes.empty(); }));
        endCodes.clear();
        asked.clear();
    }
}

TEST_F(BatchWindowsTest, UpdaterIsDownloadedStartedAndTheProgramEnds) {
    site.setUpdateVersion("1191");
    site.setUpdaterExecutable("#!/bin/sh\nexit 0\n");
    BatchApp app(state);
    app.start();
    answers = {Answer::ok, Answer::ok};
    QTest::mouseClick(control<QPushButton>(app.updateWindow(), "按钮1"), Qt::LeftButton);
    const ByteText updater = layout().updaterProgram();
    ASSERT_EQ(opened.size(), 2u);  // the scan report, then the updater
    EXPECT_EQ(opened[1], updater);
    EXPECT_EQ(readFile(updater), "#!/bin/sh\nexit 0\n");
    EXPECT_NE(fs::status(runDir + "/Lumora-更新").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_FALSE(app.updateWindow()->isVisible());

    // A failed download never replaces an updater already there, nor starts it: the user is told,
    // and the mode chooser follows as after "退出".
    for (const char* served : {"", "<html><body>Not Found</body></html>"}) {
        site.setUpdaterExecutable(served);
        opened.clear();
        endCodes.clear();
        asked.clear();
        BatchApp again(state);
        bool chooserOpened = false;
        whenChooserOpens([&](ModeChooser* chooser) {
            chooserOpened = true;
            chooser->reject();
        });
        again.start();
        answers = {Answer::cancel, Answer::ok};
        QTest::mouseClick(control<QPushButton>(again.updateWindow(), "按钮1"), Qt::LeftButton);
        EXPECT_EQ(readFile(updater), "#!/bin/sh\nexit 0\n");
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[2].text,
                  gbk("没能下载或启动更新程序，这次没有更新。请稍后再试，如若还不行，请联系QQ：") +
                      ByteText(links::kMaintainerNumber));
        EXPECT_EQ(asked[2].style, MessageStyle::ok);
        EXPECT_TRUE(endCodes.empty());
        EXPECT_TRUE(waitFor([&] { return chooserOpened; }));
        EXPECT_TRUE(waitFor([&] { return !endCodes.empty(); }));  // the closed chooser ends it
    }
}

TEST_F(BatchWindowsTest, AnUpdaterWithoutTheMaintainersSignatureIsNeitherKeptNorStarted) {
    site.setUpdateVersion("1191");
    site.setUpdaterExecutable("#!/bin/sh\nexit 0\n");
    struct Case {
        const char* name;
        demo::ServedSignature served;
        const char* reason;
    };
    const Case cases[] = {
        {"no signature", demo::ServedSignature::missing, "服务器没有提供签名"},
        {"another key", demo::ServedSignature::otherKey, "签名不是用维护者的密钥做的"},
        {"other bytes", demo::ServedSignature::otherData, "签名与下载的文件不符"},
        {"cut document", demo::ServedSignature::malformed, "签名文件格式不对"},
    };
    for (const auto& c : cases) {
        site.setServedSignature(c.served);
        asked.clear();
        endCodes.clear();
        BatchApp app(state);
        bool chooserOpened = false;
        whenChooserOpens([&](ModeChooser* chooser) {
            chooserOpened = true;
            chooser->reject();
        });
        app.start();
        ASSERT_NE(app.updateWindow(), nullptr) << c.name;
        answers = {Answer::cancel, Answer::ok};
        QTest::mouseClick(control<QPushButton>(app.updateWindow(), "按钮1"), Qt::LeftButton);
        EXPECT_FALSE(fs::exists(runDir + "/Lumora-更新")) << c.name;
        for (const auto& entry : fs::directory_iterator(runDir)) {  // no temporary file either
            EXPECT_FALSE(entry.path().filename().string().starts_with("Lumora"))
                << c.name << ": " << entry.path();
        }
        EXPECT_TRUE(opened.empty()) << c.name;
        ASSERT_EQ(asked.size(), 3u) << c.name;
        EXPECT_EQ(asked[2].text, gbk("下载的更新程序没有通过签名检查（") + gbk(c.reason) +
                                     gbk("），没有安装，这次没有更新。如若一直如此，请联系QQ：") +
                                     ByteText(links::kMaintainerNumber))
            << c.name;
        EXPECT_EQ(asked[2].style, MessageStyle::ok) << c.name;
        EXPECT_TRUE(waitFor([&] { return chooserOpened; })) << c.name;
        EXPECT_TRUE(waitFor([&] { return !endCodes.empty(); })) << c.name;
    }
}

// Without a key to check an update with, the program never asks the update server: the chooser
// follows at once, as in a build without self-update.
TEST_F(BatchWindowsTest, WithoutAnUpdateKeyTheChooserFollowsAtOnce) {
    site.setUpdateVersion("1191");
    state.updateKey = std::nullopt;
    BatchApp app(state);
    bool chooserOpened = false;
    whenChooserOpens([&](ModeChooser* chooser) {
        chooserOpened = true;
        QTest::mouseClick(control<QPushButton>(chooser, "按钮1"), Qt::LeftButton);
    });
    app.start();
    EXPECT_EQ(app.updateWindow(), nullptr);
    EXPECT_TRUE(waitFor([&] { return chooserOpened && app.mainWindow()->isVisible(); }));
    EXPECT_TRUE(site.servedPaths().empty());
    EXPECT_TRUE(asked.empty());
}

TEST_F(BatchWindowsTest, UpdateWindowAndChooserAreLaidOutAsDesigned) {
    site.setUpdateVersion("1191");
    UpdateWindow update(state);
    EXPECT_EQ(update.windowTitle(), ui("Lumora-程序更新"));
    EXPECT_EQ(update.size(), clientSizeOf({189, 148}));
    ModeChooser chooser(state);
    EXPECT_EQ(chooser.size(), clientSizeOf({374, 338}));
    EXPECT_TRUE(chooser.windowTitle().isEmpty());
    EXPECT_TRUE(chooser.isModal());
    struct Case {
        QWidget* window;
        const char* name;
        QRect place;
        const char* text;
    };
    const Case cases[] = {
        {&update, "编辑框1", {0, 0, 72, 32}, "本程序版本"},
        {&update, "编辑框2", {72, 0, 48, 32}, "1190"},
        {&update, "编辑框4", {0, 40, 72, 32}, "本程序最新版本"},
        {&update, "编辑框3", {72, 40, 48, 32}, "1191"},
        {&update, "按钮2", {136, 0, 48, 72}, "退出"},
        {&update, "按钮1", {0, 80, 184, 32}, "已有最新版本，是否更新"},
        {&chooser, "按钮1", {32, 10, 100, 50}, "进入群采版"},
        {&chooser, "按钮2", {208, 10, 100, 50}, "进入单本版"},
        {&chooser, "按钮3", {48, 80, 80, 24}, "什么是群采？"},
        {&chooser, "按钮4", {216, 80, 80, 24}, "什么是单本？"},
    };
    for (const auto& c : cases) {
        QWidget* w = control<QWidget>(c.window, c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.place) << c.name;
        EXPECT_EQ(w->property("text").toString(), ui(c.text)) << c.name;
    }
    EXPECT_TRUE(control<QLineEdit>(&update, "编辑框2")->isReadOnly());
    EXPECT_TRUE(control<QLineEdit>(&update, "编辑框3")->isReadOnly());

    // Windows of a fixed design can be neither resized nor maximized into an empty grey area.
    MainWindow main(state);
    LibraryBrowser browser(state);
    for (QWidget* window : std::initializer_list<QWidget*>{&update, &chooser, &main, &browser}) {
        const QSize designed = window->size();
        EXPECT_EQ(window->minimumSize(), designed) << window->windowTitle().toStdString();
        EXPECT_EQ(window->maximumSize(), designed) << window->windowTitle().toStdString();
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        window->showMaximized();
        EXPECT_EQ(window->size(), designed) << window->windowTitle().toStdString();
        window->hide();
    }
}

// Each window's captions fit their designed controls at the designed font: the update window
// lost the first character of "本程序最新版本"; "电脑响应时间：（毫秒）" takes both lines of its
// two-line label at its font's own spacing (squeezed onto one line its characters overlapped).
TEST_F(BatchWindowsTest, EveryCaptionFitsItsControl) {
    site.setUpdateVersion("1191");
    UpdateWindow update(state);
    ModeChooser chooser(state);
    QPointer<MainWindow> main = new MainWindow(state);
    main->show();
    auto* progress = new ProgressWindow(main);  // the main window's to delete
    progress->show();
    LibraryBrowser browser(state);
    browser.show();
    const std::pair<const char*, QWidget*> windows[] = {{"update window", &update},
                                                        {"mode chooser", &chooser},
                                                        {"main window", main},
                                                        {"progress window", progress},
                                                        {"library browser", &browser}};
    for (const auto& [name, window] : windows)
        EXPECT_EQ(fixture::captionsThatDoNotFit(window), std::vector<std::string>{}) << name;
    const auto* responseTime = control<QLabel>(main, "标签1");
    EXPECT_EQ(responseTime->font().letterSpacing(), 0.0);
    EXPECT_TRUE(responseTime->wordWrap());
    EXPECT_EQ(QFontInfo(responseTime->font()).family(), ui("AR PL UMing CN"));
    delete main;
}

TEST_F(BatchWindowsTest, ModeChooserShowsHelpAndStartsTheSingleBookEdition) {
    std::ofstream(runDir + "/Lumora-单本版") << "#!/bin/sh\n";
    fs::permissions(runDir + "/Lumora-单本版", fs::perms::owner_all);
    ModeChooser chooser(state);
    chooser.show();
    auto* picture = control<PictureBox>(&chooser, "图片框1");
    EXPECT_EQ(picture->geometry(), QRect(8, 120, 344, 160));
    QTest::mouseClick(control<QPushButton>(&chooser, "按钮4"), Qt::LeftButton);
    EXPECT_EQ(picture->picture().size(), QSize(795, 418));
    EXPECT_EQ(picture->pictureRect(), QRect(20, 0, 304, 160));
    QTest::mouseClick(control<QPushButton>(&chooser, "按钮3"), Qt::LeftButton);
    EXPECT_EQ(picture->picture().size(), QSize(266, 194));
    QTest::mouseClick(control<QPushButton>(&chooser, "按钮2"), Qt::LeftButton);
    EXPECT_EQ(chooser.choice(), ModeChooser::singleBookEdition);
    EXPECT_EQ(opened, std::vector<ByteText>{gbk((runDir + "/Lumora-单本版").c_str())});
}

class MainWindowTest : public BatchWindowsTest {
protected:
    void SetUp() override {
        BatchWindowsTest::SetUp();
        window = new MainWindow(state);
        window->show();
    }
    QPointer<MainWindow> window;
};

TEST_F(MainWindowTest, ControlsSitWhereTheyWereDesigned) {
    EXPECT_EQ(window->windowTitle(), ui("Lumora     BY:Tamber"));
    EXPECT_EQ(window->size(), clientSizeOf({269, 161}));
    struct Case {
        const char* name;
        QRect place;
        const char* text;  // nullptr: not a text control
        bool visible;
    };
    const Case cases[] = {
        {"超级按钮1", {0, 8, 34, 20}, "加群", true},
        {"超级按钮2", {35, 8, 32, 20}, "加Q", true},
        {"编辑框1", {72, 8, 56, 16}, "1", true},
        {"完本类", {165, 8, 96, 20}, nullptr, true},
        {"连载类", {166, 8, 96, 20}, nullptr, false},
        {"单选框1", {8, 56, 48, 16}, "完本", true},
        {"单选框2", {8, 80, 56, 16}, "连载中", true},
        {"选择框1", {72, 80, 120, 16}, "若重复覆盖文件", false},
        {"按钮2", {208, 64, 56, 32}, "采集", true},
        {"编辑框2", {120, 104, 80, 24}, "默认为：1", true},
        {"按钮3", {208, 104, 56, 24}, "确认", true},
        {"完本网页", {32, 448, 264, 20}, nullptr, false},
        {"连载网页", {48, 377, 264, 20}, nullptr, false},
        {"按钮1", {64, 384, 80, 32}, "立即全部采集", false},
    };
    for (const auto& c : cases) {
        QWidget* w = control<QWidget>(window, c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.place) << c.name;
        EXPECT_EQ(w->isVisible(), c.visible) << c.name;
        if (!c.text)
            continue;
        QString text = w->property("text").toString();
        EXPECT_EQ(text, ui(c.text)) << c.name;
    }
    auto* finished = control<QComboBox>(window, "完本类");
    EXPECT_EQ(finished->count(), 16);
    EXPECT_EQ(finished->currentText(), ui("玄幻小说"));
    EXPECT_EQ(control<QComboBox>(window, "连载类")->count(), 8);
    EXPECT_TRUE(control<QCheckBox>(window, "选择框1")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(window, "单选框1")->isChecked());
}

TEST_F(MainWindowTest, KindAndCategoryKeepTheUrlListPaired) {
    auto* finished = control<QComboBox>(window, "完本类");
    auto* finishedUrls = control<QComboBox>(window, "完本网页");
    auto* ongoing = control<QComboBox>(window, "连载类");
    auto* ongoingUrls = control<QComboBox>(window, "连载网页");
    finished->setFocus();
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(finished, Qt::Key_Down);
    EXPECT_EQ(finished->currentIndex(), 5);
    EXPECT_EQ(finishedUrls->currentIndex(), 5);
    EXPECT_TRUE(finishedUrls->currentText().endsWith("/wanben/qh/tuijian"));

    QTest::mouseClick(control<QRadioButton>(window, "单选框2"), Qt::LeftButton);
    EXPECT_TRUE(ongoing->isVisible());
    EXPECT_FALSE(finished->isVisible());
    EXPECT_TRUE(control<QCheckBox>(window, "选择框1")->isVisible());
    ongoing->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(ongoing, Qt::Key_Down);
    EXPECT_EQ(ongoingUrls->currentIndex(), 3);
    // A category chosen without the handler is copied over when the kind is switched to.
    ongoing->setCurrentIndex(6);
    QTest::mouseClick(control<QRadioButton>(window, "单选框1"), Qt::LeftButton);
    QTest::mouseClick(control<QRadioButton>(window, "单选框2"), Qt::LeftButton);
    EXPECT_EQ(ongoingUrls->currentIndex(), 6);
    QTest::mouseClick(control<QRadioButton>(window, "单选框1"), Qt::LeftButton);
    EXPECT_TRUE(finished->isVisible());
    EXPECT_FALSE(ongoing->isVisible());
    EXPECT_FALSE(control<QCheckBox>(window, "选择框1")->isVisible());
}

TEST_F(MainWindowTest, ConfirmSetsTheResponseTime) {
    struct Case {
        const char* text;
        int delay;
    };
    const Case cases[] = {
        {"默认为：1", 1}, {"默认为：25", 25}, {"40", 40}, {"默认为：", 0}, {"7.9", 7}};
    auto* box = control<QLineEdit>(window, "编辑框2");
    for (const auto& c : cases) {
        box->setText(ui(c.text));
        QTest::mouseClick(control<QPushButton>(window, "按钮3"), Qt::LeftButton);
        EXPECT_EQ(state.responseDelay, c.delay) << c.text;
    }
    // Only digits can be typed.
    box->clear();
    QTest::keyClicks(box, "a1b2");
    EXPECT_EQ(box->text(), ui("12"));
}

TEST_F(MainWindowTest, MessengerButtonsOpenTheirLinksOnce) {
    auto* group = control<QToolButton>(window, "超级按钮1");
    auto* contact = control<QToolButton>(window, "超级按钮2");
    EXPECT_TRUE(group->toolTip().startsWith(ui("学习使用方法")));
    QTest::mouseClick(group, Qt::LeftButton);
    QTest::mouseClick(contact, Qt::LeftButton);
    EXPECT_FALSE(group->isVisible());
    EXPECT_FALSE(contact->isVisible());
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened, (std::vector<ByteText>{ByteText(links::kChatGroupJoin),
                                             ByteText(links::kDirectChat)}));
    EXPECT_EQ(desktop.actions,
              (std::vector<test_hooks::DesktopAction>{test_hooks::DesktopAction::webLink,
                                                      test_hooks::DesktopAction::webLink}));
}

TEST_F(MainWindowTest, ClosingTheWindowDeletesTheCacheOnly) {
    setUpLibrary(layout(), state.profile);
    EXPECT_TRUE(writeFile(layout().listingPage(gbk("玄幻小说"), 1), "page"));
    EXPECT_TRUE(writeFile(layout().cover(gbk("书")), "cover"));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(fs::exists(runDir + "/缓存"));
    EXPECT_EQ(readFile(layout().cover(gbk("书"))), "cover");
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

// A whole harvest through the main window.
class HarvestRunTest : public MainWindowTest {
protected:
    void harvest(CategoryKind kind, int categoryIndex, const char* pages, bool overwrite = true) {
        window->show();
        QTest::mouseClick(
            control<QRadioButton>(window, kind == CategoryKind::finished ? "单选框1" : "单选框2"),
            Qt::LeftButton);
        auto* names =
            control<QComboBox>(window, kind == CategoryKind::finished ? "完本类" : "连载类");
        auto* urls =
            control<QComboBox>(window, kind == CategoryKind::finished ? "完本网页" : "连载网页");
        names->setCurrentIndex(categoryIndex);
        urls->setCurrentIndex(categoryIndex);
        control<QCheckBox>(window, "选择框1")->setChecked(overwrite);
        control<QLineEdit>(window, "编辑框1")->setText(ui(pages));
        QTest::mouseClick(control<QPushButton>(window, "按钮2"), Qt::LeftButton);
    }

    std::vector<demo::NovelEntry> novelsOn(CategoryKind kind, int index, int pages) {
        std::vector<demo::NovelEntry> novels;
        for (int page = 1; page <= pages; ++page) {
            for (const auto& n : site.catalogue().page(kind, index, page))
                novels.push_back(n);
        }
        return novels;
    }

    ByteText categoryName(CategoryKind kind, int index) {
        return state.profile.category(kind, index).name;
    }
};

TEST_F(HarvestRunTest, HarvestsTwoPagesIntoAnEmptyLibraryAndHandsOver) {
    harvest(CategoryKind::finished, 0, "2");
    const auto novels = novelsOn(CategoryKind::finished, 0, 2);
    ASSERT_EQ(novels.size(), 40u);
    const ByteText category = categoryName(CategoryKind::finished, 0);
    int recorded = 0;
    for (const auto& n : novels) {
        if (n.synopsis.empty())
            continue;  // such a novel is never recorded
        ++recorded;
        const ByteText archive = layout().archive(CategoryKind::finished, category, n.title);
        EXPECT_EQ(fileSize(archive), n.archiveSize) << n.title;
        EXPECT_GT(fileSize(layout().cover(n.title)), 2000) << n.title;
        EXPECT_EQ(readFile(layout().synopsisFile(CategoryKind::finished, category, n.title)),
                  n.synopsis.str());
        EXPECT_EQ(
            readFile(layout().novelRecord(CategoryKind::finished, category, n.title)),
            (ByteText("[") + n.title + gbk("]\r\n作者=") + n.author + ByteText("\r\n")).str());
        EXPECT_EQ(iniRead(layout().libraryIndex(), gbk("小说"), n.title), archive);
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().text, gbk("采集完成，共采集") + toText(recorded) +
                                     gbk("篇小说，其中已存在0篇小说，本次成功采集") +
                                     toText(recorded) + gbk("篇小说！是否查看文件？"));
    EXPECT_EQ(asked.back().style, MessageStyle::question);
    EXPECT_EQ(control<QLineEdit>(window, "编辑框1")->text(), ui("0"));

    // OK: the browser on the run's folder; the main window and the cache go.
    ASSERT_NE(window->libraryBrowser(), nullptr);
    LibraryBrowser* browser = window->libraryBrowser();
    EXPECT_EQ(browser->folder(), layout().archiveDir(CategoryKind::finished, category));
    EXPECT_TRUE(browser->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(fs::exists(runDir + "/缓存"));
    EXPECT_TRUE(endCodes.empty());
    browser->close();
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

// Titles with CR, LF and a zero byte, one of them made to plant a key in the library index: the
// index holds no planted key, searching for it fails, and nothing is opened or started.
TEST_F(HarvestRunTest, HostileTitlesPlantNothingAndStartNothing) {
    const demo::HardCases& hard = site.catalogue().hardCases();
    harvest(hard.hostileKind, hard.hostileCategory, std::to_string(hard.zeroBytePage + 1).c_str());
    const std::string index = readFile(layout().libraryIndex());
    ASSERT_FALSE(index.empty());
    EXPECT_EQ(index.find("\r\n" + hard.plantedKey.str() + "="), std::string::npos);
    EXPECT_EQ(iniRead(layout().libraryIndex(), gbk("小说"), hard.plantedKey), ByteText());
    const ByteText category = categoryName(hard.hostileKind, hard.hostileCategory);
    for (const int ordinal : {hard.crTitle, hard.lfTitle, hard.crLfTitle, hard.iniPlantingTitle}) {
        const ByteText& title = site.catalogue().novels()[static_cast<size_t>(ordinal)].title;
        EXPECT_EQ(layout().archive(hard.hostileKind, category, title), ByteText()) << title;
        EXPECT_EQ(index.find(title.str()), std::string::npos) << title;
    }

    // OK on the summary: the browser; the planted key searched there.
    LibraryBrowser* browser = window->libraryBrowser();
    ASSERT_NE(browser, nullptr);
    asked.clear();
    control<QLineEdit>(browser, "编辑框1")->setText(toQString(hard.plantedKey));
    QTest::mouseClick(control<QPushButton>(browser, "按钮1"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].style, MessageStyle::information);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(desktop.actions.empty());
    browser->close();
}

// Titles with code page 936's user-defined characters and its euro byte are stored like any
// other title, and found again.
TEST_F(HarvestRunTest, TitlesFromEveryAreaOfTheCodePageAreStored) {
    const demo::HardCases& hard = site.catalogue().hardCases();
    answers = {Answer::cancel};
    harvest(hard.hostileKind, hard.hostileCategory, std::to_string(hard.codePagePage).c_str());
    const ByteText category = categoryName(hard.hostileKind, hard.hostileCategory);
    std::vector<int> ordinals = hard.userDefinedAreaTitles;
    ordinals.push_back(hard.euroByteTitle);
    ASSERT_EQ(ordinals.size(), 4u);
    for (const int ordinal : ordinals) {
        const demo::NovelEntry& n = site.catalogue().novels()[static_cast<size_t>(ordinal)];
        const ByteText archive = layout().archive(hard.hostileKind, category, n.title);
        EXPECT_EQ(fileSize(archive), n.archiveSize) << n.title;
        EXPECT_GT(fileSize(layout().cover(n.title)), 2000) << n.title;
        EXPECT_EQ(iniRead(layout().libraryIndex(), gbk("小说"), n.title), archive) << n.title;
    }
}

// An archive fault on every third novel: the summary counts only real downloads and names the
// failed ones; the browser lists only archives that are there.
TEST_F(HarvestRunTest, FailedDownloadsAreCountedAsFailed) {
    site.setFaults({demo::FaultRule{demo::Resource::archive, demo::FaultKind::errorStatus, 3}});
    harvest(CategoryKind::finished, 4, "1");
    const ByteText category = categoryName(CategoryKind::finished, 4);
    int stored = 0, failed = 0;
    std::vector<ByteText> archives;
    for (const auto& n : novelsOn(CategoryKind::finished, 4, 1)) {
        if (n.synopsis.empty())
            continue;
        const ByteText archive = layout().archive(CategoryKind::finished, category, n.title);
        if (n.ordinal % 3 == 0) {
            ++failed;
            EXPECT_EQ(fileSize(archive), -1) << n.title;
        } else {
            ++stored;
            archives.push_back(n.title + ByteText(".rar"));
        }
    }
    ASSERT_GT(failed, 0);
    EXPECT_EQ(state.counters.collectedCount, stored);
    EXPECT_EQ(state.counters.failedCount, failed);
    EXPECT_EQ(asked.back().text, gbk("采集完成，共采集") + toText(stored + failed) +
                                     gbk("篇小说，其中已存在0篇小说，本次成功采集") +
                                     toText(stored) + gbk("篇小说！其中") + toText(failed) +
                                     gbk("篇下载失败，是否查看文件？"));
    LibraryBrowser* browser = window->libraryBrowser();
    ASSERT_NE(browser, nullptr);
    std::vector<ByteText> listed;
    auto* fileBox = control<QListWidget>(browser, "文件框1");
    for (int row = 0; row < fileBox->count(); ++row)
        listed.push_back(itemBytes(fileBox->item(row)));
    std::sort(archives.begin(), archives.end(), fileBoxOrder);
    EXPECT_EQ(listed, archives);
    browser->close();
}

// Every whole archive of a finished novel is present, small ones too: nothing is fetched again.
TEST_F(HarvestRunTest, ASecondRunOfFinishedNovelsFetchesNoArchive) {
    const auto novels = novelsOn(CategoryKind::finished, 1, 1);
    const ByteText category = categoryName(CategoryKind::finished, 1);
    harvest(CategoryKind::finished, 1, "1");
    // The first run's main window goes (with the cache) before the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    site.clearServedPaths();
    state.counters = {};
    window = new MainWindow(state);
    answers = {Answer::cancel};
    harvest(CategoryKind::finished, 1, "1");
    const auto served = site.servedPaths();
    int expectedPresent = 0, small = 0;
    for (const auto& n : novels) {
        if (n.synopsis.empty())
            continue;
        const bool fetched = std::find(served.begin(), served.end(),
                                       "/down/2011/" + n.stem.str() + ".rar") != served.end();
        EXPECT_FALSE(fetched) << n.title << " " << n.archiveSize;
        ++expectedPresent;
        small += n.archiveSize <= 30000;
    }
    EXPECT_GT(small, 0);
    EXPECT_EQ(state.counters.presentCount, expectedPresent);
    // Cancel deleted the cache and ended the program; the library stays.
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_FALSE(fs::exists(runDir + "/缓存"));
    EXPECT_TRUE(fs::exists(runDir + "/小说/ini/小说.ini"));
    EXPECT_GT(fileSize(layout().archiveDir(CategoryKind::finished, category)), -1);
}

TEST_F(HarvestRunTest, OngoingNovelsFollowTheOverwriteBox) {
    const auto novels = novelsOn(CategoryKind::ongoing, 0, 1);
    int large = 0;
    for (const auto& n : novels)
        large += (n.archiveSize > 300000 && !n.synopsis.empty()) ? 1 : 0;
    ASSERT_GT(large, 0);
    // The first run fills the library; then large archives are present unless the box asks
    // to download them again.
    const bool overwrites[] = {false, true, false};
    for (int run = 0; run < 3; ++run) {
        state.counters = {};
        if (window.isNull())
            window = new MainWindow(state);
        answers = {Answer::cancel};
        harvest(CategoryKind::ongoing, 0, "1", overwrites[run]);
        window->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (run == 0)
            continue;
        EXPECT_EQ(state.counters.presentCount, overwrites[run] ? 0 : large) << run;
    }
}

TEST_F(HarvestRunTest, FailedDownloadsKeepWhatTheLibraryHad) {
    const ByteText category = categoryName(CategoryKind::ongoing, 1);
    answers = {Answer::cancel};
    harvest(CategoryKind::ongoing, 1, "1");
    window->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Downloaded again because of the overwrite box, but every archive and cover fails.
    site.setFaults({demo::FaultRule{demo::Resource::archive, demo::FaultKind::errorStatus, 1},
                    demo::FaultRule{demo::Resource::cover, demo::FaultKind::truncate, 1}});
    window = new MainWindow(state);
    answers = {Answer::cancel};
    state.counters = {};
    harvest(CategoryKind::ongoing, 1, "1", true);
    int kept = 0;
    for (const auto& n : novelsOn(CategoryKind::ongoing, 1, 1)) {
        if (n.synopsis.empty())
            continue;
        EXPECT_EQ(fileSize(layout().archive(CategoryKind::ongoing, category, n.title)),
                  n.archiveSize)
            << n.title;
        EXPECT_GT(fileSize(layout().cover(n.title)), 2000) << n.title;
        ++kept;
    }
    // Every download failed: none is counted as collected.
    EXPECT_EQ(state.counters.collectedCount, 0);
    EXPECT_EQ(state.counters.failedCount, kept);
}

TEST_F(HarvestRunTest, AShortSecondPageEndsTheFetch) {
    site.setFaults({demo::FaultRule{demo::Resource::listing, demo::FaultKind::shortPage, 1, 2}});
    answers = {Answer::cancel};
    harvest(CategoryKind::finished, 2, "3");
    const auto served = site.servedPaths();
    EXPECT_NE(std::find(served.begin(), served.end(), "/wanben/yq/tuijian2.html"), served.end());
    // Page 3 may have been asked ahead with several transfers; it is dropped unread: nothing of
    // it is counted below.
    EXPECT_EQ(control<QLineEdit>(window, "编辑框1")->text(), ui("1"));
    const auto firstPage = novelsOn(CategoryKind::finished, 2, 1);
    EXPECT_EQ(state.counters.collectedCount + state.counters.presentCount,
              static_cast<int>(std::count_if(firstPage.begin(), firstPage.end(),
                                             [](const auto& n) { return !n.synopsis.empty(); })));
}

TEST_F(HarvestRunTest, NoCategoryIsReportedAfterTheSetUp) {
    control<QComboBox>(window, "完本类")->setCurrentIndex(-1);
    QTest::mouseClick(control<QPushButton>(window, "按钮2"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, gbk("小说种类还未选择"));
    EXPECT_EQ(asked[0].style, MessageStyle::ok);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(fs::exists(runDir + "/小说/完本/校园小说"));
    EXPECT_TRUE(site.servedPaths().empty());
}

// A site that does not answer listing page 1 as its own: the message names its host, no folder
// is made, and the main window stays for another try. The next try, with the site back, runs.
TEST_F(HarvestRunTest, AnUnreachableSiteIsSaidAndTheMainWindowStays) {
    HttpLimits quick;
    quick.retryPauseMs = 10;
    const auto limits = setDefaultHttpLimits(quick);
    const std::string host = site.address();
    for (const auto& fault :
         {demo::FaultRule{demo::Resource::listing, demo::FaultKind::errorStatus, 1, 1, 502},
          demo::FaultRule{demo::Resource::listing, demo::FaultKind::missingMarker, 1, 1, 404, 0.5,
                          4096, 20, "列表头"}}) {
        site.setFaults({fault});
        asked.clear();
        harvest(CategoryKind::finished, 2, "3");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, gbk("无法连接网站：") + ByteText(host));
        EXPECT_EQ(asked[0].style, MessageStyle::information);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(fs::exists(runDir + "/小说"));
        EXPECT_FALSE(fs::exists(runDir + "/缓存/都市小说"));
        EXPECT_EQ(control<QLineEdit>(window, "编辑框1")->text(), ui("3"));
    }
    site.setFaults({});
    answers = {Answer::cancel};
    asked.clear();
    harvest(CategoryKind::finished, 2, "1");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(textLeft(asked[0].text, textLength(gbk("采集完成"))), gbk("采集完成"));
    EXPECT_TRUE(fs::exists(runDir + "/小说/完本/都市小说"));
}

TEST_F(HarvestRunTest, FaultySiteStillEndsWithAReadableLibrary) {
    // One archive stalls: the shortened low-speed limit ends its transfer.
    const int stalled = site.catalogue().category(CategoryKind::finished, 3).firstOrdinal + 5;
    HttpLimits impatient;
    impatient.lowSpeedBytes = 1000;
    impatient.lowSpeedSeconds = 1;
    impatient.retryPauseMs = 10;
    const auto impatience = setDefaultHttpLimits(impatient);
    site.setFaults({
        demo::FaultRule{demo::Resource::archive, demo::FaultKind::slow, stalled, 0, 404, 0.5,
                        1 << 30, 2500},
        demo::FaultRule{demo::Resource::archive, demo::FaultKind::truncate, 3},
        demo::FaultRule{demo::Resource::archive, demo::FaultKind::errorStatus, 4, 0, 500},
        demo::FaultRule{demo::Resource::cover, demo::FaultKind::errorStatus, 5},
        demo::FaultRule{demo::Resource::archive, demo::FaultKind::slow, 7, 0, 404, 0.5, 8192, 5},
    });
    answers = {Answer::cancel};
    harvest(CategoryKind::finished, 3, "1");
    const ByteText category = categoryName(CategoryKind::finished, 3);
    for (const auto& n : novelsOn(CategoryKind::finished, 3, 1)) {
        if (n.ordinal == stalled) {
            // A download that broke off leaves no archive file at all.
            EXPECT_EQ(fileSize(layout().archive(CategoryKind::finished, category, n.title)), -1);
        }
    }
    int parsed = 0;
    for (const auto& n : novelsOn(CategoryKind::finished, 3, 1)) {
        if (n.synopsis.empty())
            continue;
        const ByteText archive = layout().archive(CategoryKind::finished, category, n.title);
        EXPECT_EQ(iniRead(layout().libraryIndex(), gbk("小说"), n.title), archive);
        // A cut-off archive is never stored whole-looking: at most an empty file.
        const int size = fileSize(archive);
        EXPECT_TRUE(size == n.archiveSize || size <= 1000) << n.title << " " << size;
        ++parsed;
    }
    EXPECT_GT(parsed, 0);
    // Nothing left the run directory.
    const auto parent = fs::path(runDir).parent_path();
    for (const auto& entry : fs::directory_iterator(parent)) {
        EXPECT_EQ(entry.path().extension() == ".rar", false) << entry.path();
    }
}

// Closing the progress window (its close box or Esc, as the window system delivers them) while a
// slow archive comes asks whether to stop; on yes the run ends at once with the summary of what
// was stored, "已中断" in its text, and goes on to the library browser. No cut file is left.
TEST_F(HarvestRunTest, ClosingTheProgressWindowStopsTheRun) {
    const int categoryIndex = 2;
    const auto novels = site.catalogue().page(CategoryKind::finished, categoryIndex, 1);
    ASSERT_GE(novels.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_FALSE(novels[i].title.empty() || novels[i].synopsis.empty());
    ASSERT_NE(novels[0].ordinal % novels[2].ordinal, 0);
    ASSERT_NE(novels[1].ordinal % novels[2].ordinal, 0);
    // The third archive trickles for many seconds; one transfer at a time, so that the first two
    // novels are committed when it is asked for.
    site.setFaults({*demo::parseFaultRule("archive:slow,chunk=512,delay=200,every=" +
                                          std::to_string(novels[2].ordinal))});
    state.maxTransfers = 1;
    const auto archivesAsked = [this] {
        const auto paths = site.servedPaths();
        return std::count_if(paths.begin(), paths.end(),
                             [](const std::string& path) { return path.ends_with(".rar"); });
    };
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "close box");
        if (escape) {
            // A fresh program: the first run handed over to the browser.
            fixture::closeAllWindows();
            fs::remove_all(runDir + "/小说");
            state.counters = {};
            asked.clear();
            window = new MainWindow(state);
            window->show();
        }
        const auto servedBefore = archivesAsked();
        QTimer closer;
        closer.setInterval(10);
        QElapsedTimer sinceThird;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (archivesAsked() - servedBefore < 3)
                return;
            if (!sinceThird.isValid())
                sinceThird.start();
            if (sinceThird.elapsed() < 300)
                return;  // well inside the slow body
            closer.stop();
            auto* progress = window->findChild<ProgressWindow*>();
            ASSERT_NE(progress, nullptr);
            QWindow* handle = progress->windowHandle();
            if (escape) {
                QWindowSystemInterface::handleKeyEvent<
                    QWindowSystemInterface::AsynchronousDelivery>(handle, QEvent::KeyPress,
                                                                  Qt::Key_Escape, Qt::NoModifier);
                QWindowSystemInterface::handleKeyEvent<
                    QWindowSystemInterface::AsynchronousDelivery>(handle, QEvent::KeyRelease,
                                                                  Qt::Key_Escape, Qt::NoModifier);
            } else {
                QWindowSystemInterface::handleCloseEvent<
                    QWindowSystemInterface::AsynchronousDelivery>(handle);
            }
        });
        closer.start();
        QElapsedTimer run;
        run.start();
        answers = {Answer::ok, Answer::ok};  // stop, then the summary
        harvest(CategoryKind::finished, categoryIndex, "1");
        // It ended at once, not when the archive had come.
        EXPECT_LT(run.elapsed(), 10000);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].text, stopQuestion());
        EXPECT_EQ(asked[0].style, MessageStyle::question);
        EXPECT_EQ(asked[1].text, gbk("已中断，共采集2篇小说，其中已存在0篇小说，本次成功采集2篇"
                                     "小说！是否查看文件？"));
        const ByteText category = categoryName(CategoryKind::finished, categoryIndex);
        const auto archives =
            listFiles(layout().archiveDir(CategoryKind::finished, category), ByteText("*"));
        EXPECT_EQ(archives.size(), 2u);
        for (size_t i = 0; i < 3; ++i) {
            const ByteText archive =
                layout().archive(CategoryKind::finished, category, novels[i].title);
            EXPECT_EQ(fileSize(archive), i < 2 ? novels[i].archiveSize : -1) << i;
        }
        for (const auto& entry : fs::recursive_directory_iterator(runDir + "/小说"))
            EXPECT_FALSE(entry.path().filename().string().starts_with("~lumora-")) << entry.path();
        // Then as after a finished run: the browser on the run's folder.
        ASSERT_NE(window->libraryBrowser(), nullptr);
        EXPECT_TRUE(window->libraryBrowser()->isVisible());
    }
}

// The run's questions answered as a person answers them, with no answer hook: Esc on the
// progress window while an archive is on its way (slow, or never ending) brings up the stop
// question at once; Esc on it (Cancel) lets the run go on, a click on OK ends it at the next safe
// point with the "已中断" summary, and Return on that summary opens the browser. The keys and the
// click go to the boxes actually shown while the transfer waits.
TEST_F(HarvestRunTest, TheStopQuestionAnswersRealInputWhileAnArchiveIsOnItsWay) {
    const auto noHook = test_hooks::answerMessageBoxes({});
    const int categoryIndex = 2;
    const auto novels = site.catalogue().page(CategoryKind::finished, categoryIndex, 1);
    ASSERT_GE(novels.size(), 3u);
    ASSERT_NE(novels[0].ordinal % novels[2].ordinal, 0);
    ASSERT_NE(novels[1].ordinal % novels[2].ordinal, 0);
    state.maxTransfers = 1;
    const auto archivesAsked = [this] {
        const auto paths = site.servedPaths();
        return std::count_if(paths.begin(), paths.end(),
                             [](const std::string& path) { return path.ends_with(".rar"); });
    };
    const auto shownBox = []() -> QMessageBox* {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && box->isVisible() ? box : nullptr;
    };
    const auto pressEscape = [](QWidget* window) {
        QWindow* handle = window->windowHandle();
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                handle, type, Qt::Key_Escape, Qt::NoModifier);
    };
    for (const char* fault : {"archive:slow,chunk=512,delay=200", "archive:endless-slow"}) {
        SCOPED_TRACE(fault);
        fixture::closeAllWindows();  // the browser of the run before ends its program
        endCodes.clear();
        fs::remove_all(runDir + "/小说");
        state.counters = {};
        window = new MainWindow(state);
        site.setFaults({*demo::parseFaultRule(std::string(fault) +
                                              ",every=" + std::to_string(novels[2].ordinal))});
        const auto servedBefore = archivesAsked();

        // What the person does, step by step, each once the window shows what it waits for.
        enum class Step { awaitThird, cancelQuestion, goesOn, stopQuestion, summary, done };
        Step step = Step::awaitThird;
        QElapsedTimer since;
        std::vector<std::string> seen;
        // A box that takes no input cannot be closed at all, not even by the program, and the
        // run cannot go on: the test program ends here, failed.
        const auto giveUp = [&] {
            std::cerr << "FAILED: the stop question took no input while the archive was on its "
                         "way ("
                      << fault << ")" << std::endl;
            std::_Exit(1);
        };
        QTimer person;
        person.setInterval(10);
        QObject::connect(&person, &QTimer::timeout, [&] {
            auto* progress = window ? window->findChild<ProgressWindow*>() : nullptr;
            QMessageBox* box = shownBox();
            switch (step) {
                case Step::awaitThird:
                    if (archivesAsked() - servedBefore < 3)
                        return;
                    if (!since.isValid())
                        since.start();
                    if (since.elapsed() < 300 || progress == nullptr)
                        return;  // well inside the third archive's transfer
                    pressEscape(progress);
                    since.start();
                    step = Step::cancelQuestion;
                    return;
                case Step::cancelQuestion:
                    if (box == nullptr)
                        return;
                    seen.push_back("question after " + std::to_string(since.elapsed()) + " ms");
                    EXPECT_EQ(box->text(), toQString(stopQuestion()));
                    EXPECT_EQ(box->parentWidget(), progress);
                    QTest::keyClick(box, Qt::Key_Escape);
                    since.start();
                    step = Step::goesOn;
                    return;
                case Step::goesOn:
                    if (box != nullptr) {
                        if (since.elapsed() < 3000)
                            return;
                        // Input never reached the box: end the wait so that the test ends.
                        seen.push_back("Esc ignored by the question");
                        giveUp();
                        return;
                    }
                    if (since.elapsed() < 500)
                        return;
                    // Cancel: the run goes on, still on the same archive.
                    EXPECT_TRUE(progress && progress->isVisible());
                    EXPECT_EQ(archivesAsked() - servedBefore, 3);
                    pressEscape(progress);
                    since.start();
                    step = Step::stopQuestion;
                    return;
                case Step::stopQuestion:
                    if (box == nullptr)
                        return;
                    EXPECT_LT(since.elapsed(), 2000);
                    EXPECT_EQ(box->text(), toQString(stopQuestion()));
                    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                    since.start();
                    step = Step::summary;
                    return;
                case Step::summary:
                    if (box == nullptr || box->text() == toQString(stopQuestion())) {
                        if (box != nullptr && since.elapsed() > 3000) {
                            seen.push_back("click ignored by the question");
                            giveUp();
                        }
                        return;
                    }
                    seen.push_back("summary after " + std::to_string(since.elapsed()) + " ms");
                    EXPECT_LT(since.elapsed(), 2000);
                    EXPECT_EQ(box->text(),
                              toQString(gbk("已中断，共采集2篇小说，其中已存在0篇小说，本次成功采集"
                                            "2篇小说！是否查看文件？")));
                    QTest::keyClick(box, Qt::Key_Return);
                    step = Step::done;
                    person.stop();
                    return;
                case Step::done:
                    return;
            }
        });
        person.start();
        QElapsedTimer run;
        run.start();
        harvest(CategoryKind::finished, categoryIndex, "1");
        person.stop();
        for (const auto& line : seen)
            std::cout << "  " << line << '\n';
        EXPECT_EQ(step, Step::done);
        EXPECT_LT(run.elapsed(), 15000);
        for (const auto& line : seen)
            EXPECT_EQ(line.find("ignored"), std::string::npos) << line;
        // Return took the summary's OK: the browser shows the run's folder.
        ASSERT_NE(window->libraryBrowser(), nullptr);
        EXPECT_TRUE(window->libraryBrowser()->isVisible());
        const ByteText category = categoryName(CategoryKind::finished, categoryIndex);
        EXPECT_EQ(fileSize(layout().archive(CategoryKind::finished, category, novels[2].title)),
                  -1);
        EXPECT_TRUE(endCodes.empty());
    }
}

// While the run waits for page 1 (before the progress window shows), the harvest button says
// that it connects and takes no click; it is itself again once the page has come.
TEST_F(HarvestRunTest, TheWaitForPageOneSaysItConnects) {
    site.setFaults({*demo::parseFaultRule("listing:slow,page=1,chunk=1024,delay=100")});
    auto* button = control<QPushButton>(window, "按钮2");
    QStringList captions;
    bool clickable = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (window->findChild<ProgressWindow*>() != nullptr)
            return;
        if (!captions.contains(button->text()))
            captions << button->text();
        clickable |= button->text() != ui("采集") && button->isEnabled();
    });
    look.start(20);
    harvest(CategoryKind::finished, 0, "1");
    look.stop();
    EXPECT_TRUE(captions.contains(ui("连接中…"))) << captions.join(' ').toStdString();
    EXPECT_FALSE(clickable);
    EXPECT_EQ(button->text(), ui("采集"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Archives that never end, fast or at 1.5 kB/s above the stall floor, end within their bounds
// (shortened here: the real ones are a 1 GB cap and about nine minutes); the run reaches its
// summary with each of them counted as failed and nothing of them stored.
TEST_F(HarvestRunTest, EndlessArchivesEndWithinTheirBounds) {
    const int categoryIndex = 5;
    const auto novels = site.catalogue().page(CategoryKind::finished, categoryIndex, 1);
    ASSERT_GE(novels.size(), 4u);
    HttpLimits bounded;
    bounded.lowSpeedSeconds = 2;
    bounded.archive = {std::int64_t{8} << 20, 1024};  // three seconds without a length
    const auto bounds = setDefaultHttpLimits(bounded);
    site.setFaults(
        {*demo::parseFaultRule("archive:endless,every=" + std::to_string(novels[1].ordinal)),
         *demo::parseFaultRule("archive:endless-slow,every=" + std::to_string(novels[3].ordinal))});
    QElapsedTimer run;
    run.start();
    harvest(CategoryKind::finished, categoryIndex, "1");
    EXPECT_LT(run.elapsed(), 30000);
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(textFind(asked.back().text, gbk("篇下载失败")), -1) << asked.back().text;
    const ByteText category = categoryName(CategoryKind::finished, categoryIndex);
    int failed = 0;
    for (const auto& n : novels) {
        if (n.synopsis.empty() || n.title.empty())
            continue;
        const bool endless =
            n.ordinal % novels[1].ordinal == 0 || n.ordinal % novels[3].ordinal == 0;
        failed += endless;
        const int size = fileSize(layout().archive(CategoryKind::finished, category, n.title));
        EXPECT_EQ(size, endless ? -1 : n.archiveSize) << n.title;
    }
    EXPECT_EQ(state.counters.failedCount, failed);
    window->libraryBrowser()->close();
}

// The pause "确认" sets is the one the harvest and the browser take: a run of one page pauses
// after every novel and block, and the browser pauses when it switches category.
TEST_F(HarvestRunTest, ConfirmedResponseTimeIsThePauseOfTheRunAndTheBrowser) {
    control<QLineEdit>(window, "编辑框2")->setText(ui("60"));
    QTest::mouseClick(control<QPushButton>(window, "按钮3"), Qt::LeftButton);
    QElapsedTimer clock;
    clock.start();
    harvest(CategoryKind::finished, 5, "1");
    // 20 novels: a pause after each progress text and after 19 of the blocks, one before the
    // walk and one after the page.
    EXPECT_GE(clock.elapsed(), 41 * 60);
    LibraryBrowser* browser = window->libraryBrowser();
    ASSERT_NE(browser, nullptr);
    auto* categories = control<QComboBox>(browser, "完本类");
    clock.restart();
    categories->setCurrentIndex(2);
    emit categories->activated(2);
    EXPECT_GE(clock.elapsed(), 60);
    browser->close();
}

// The hand-over after a run of the ongoing kind shows that kind, its category and its folder.
TEST_F(HarvestRunTest, TheBrowserTakesOverOnTheOngoingKind) {
    harvest(CategoryKind::ongoing, 2, "1");
    LibraryBrowser* browser = window->libraryBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(control<QRadioButton>(browser, "单选框2")->isChecked());
    EXPECT_FALSE(control<QComboBox>(browser, "完本类")->isVisibleTo(browser));
    EXPECT_TRUE(control<QComboBox>(browser, "连载类")->isVisibleTo(browser));
    EXPECT_EQ(control<QComboBox>(browser, "连载类")->currentIndex(), 2);
    const ByteText category = categoryName(CategoryKind::ongoing, 2);
    EXPECT_EQ(browser->folder(), layout().archiveDir(CategoryKind::ongoing, category));
    EXPECT_GT(control<QListWidget>(browser, "文件框1")->count(), 0);
    browser->close();
}

// Esc on the main window closes it: the cache goes and the program ends.
TEST_F(MainWindowTest, EscapeClosesTheMainWindow) {
    setUpLibrary(layout(), state.profile);
    QTest::keyClick(window, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(fs::exists(runDir + "/缓存"));
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

// Esc on the update window: it goes, and the chooser follows.
TEST_F(BatchWindowsTest, EscapeOnTheUpdateWindowLeadsToTheChooser) {
    site.setUpdateVersion("1191");
    BatchApp app(state);
    bool chooserOpened = false;
    whenChooserOpens([&](ModeChooser* chooser) {
        chooserOpened = true;
        chooser->reject();
    });
    app.start();
    ASSERT_NE(app.updateWindow(), nullptr);
    ASSERT_TRUE(app.updateWindow()->isVisible());
    QTest::keyClick(app.updateWindow(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return chooserOpened; }));
}

TEST_F(HarvestRunTest, ProgressWindowFollowsItsSize) {
    ProgressWindow progress(window);
    progress.show();
    EXPECT_EQ(progress.windowTitle(), ui("小说采集页面 BY：Tamber"));
    EXPECT_EQ(progress.size(), clientSizeOf({711, 230}));
    progress.resize(500, 300);
    EXPECT_EQ(progress.textBox()->size(), progress.frameGeometry().size());
    EXPECT_TRUE(progress.textBox()->toPlainText().endsWith(ui("捕捉页面中，请稍候。。。")));
}

}  // namespace
}  // namespace lumora
