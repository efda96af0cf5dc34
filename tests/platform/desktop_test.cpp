/*
 * Checks the desktop layer end to end against a live Qt application and loopback servers: event
 * pumping, picture fitting, text conversion at the widget edge, Qt's Chinese translations, short
 * update checks, message boxes, opening documents, web links and programs, and a blocking fetch.
 * Hooks from test_hooks swap the real message box or desktop hand-off for a recorder while the
 * returned guard lives, so most tests see exactly what would have been shown or opened. Tests that
 * touch the real desktop check the outcome instead, through a marker file that an executable
 * script would create.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "core/gbk.h"
#include "platform/desktop/blocking_fetch.h"
#include "platform/desktop/desktop_open.h"
#include "platform/desktop/event_pump.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/qt_text.h"
#include "platform/desktop/qt_translations.h"
#include "tests/platform/http_test_servers.h"
#include "tests/support/busy_windows.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/temporary_directory.h"

namespace lumora {
namespace {

// The zero-delay timer is only queued; pumpEvents must not run it for a time of zero or below, and
// must run it within a 40 ms pump that really lasts about that long.
TEST(PumpEvents, ProcessesEventsForItsTimeAndNothingForZero) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    pumpEvents(0);
    pumpEvents(-5);
    EXPECT_FALSE(ran);
    QElapsedTimer clock;
    clock.start();
    pumpEvents(40);
    EXPECT_TRUE(ran);
    EXPECT_GE(clock.elapsed(), 39);
    EXPECT_LT(clock.elapsed(), 1000);
}

// Pictures keep their aspect ratio, shrink to fit the box but never grow, and are centred. For
// 795x418 in 344x160 the height limits the scale (160/418 ≈ 0.383 against 344/795 ≈ 0.433), so the
// width is 304 and the left offset is (344-304)/2 = 20.
TEST(PictureBox, CentresAndShrinksToFit) {
    struct Case {
        QSize picture;
        QSize box;
        QRect expected;
    };
    // The second case is already smaller, so it stays 100x50 at ((344-100)/2, (160-50)/2) = (122,
    // 55). The fourth is limited by width: 152/400 = 0.38 gives a height of 38 and a top offset of
    // (216-38)/2 = 89. An empty picture gives an empty rectangle.
    const Case cases[] = {
        {{795, 418}, {344, 160}, {20, 0, 304, 160}},  // shrunk, centred horizontally
        {{100, 50}, {344, 160}, {122, 55, 100, 50}},  // smaller: centred, not enlarged
        {{266, 194}, {344, 160}, {62, 0, 219, 160}},
        {{400, 100}, {152, 216}, {0, 89, 152, 38}},
        {{0, 0}, {344, 160}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fittedPictureRect(c.picture, c.box), c.expected) << c.picture.width();
    }

    // The same size goes through a real JPEG, to check that showPicture decodes the bytes and lays
    // them out like fittedPictureRect.
    QImage image(795, 418, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(image.save(&buffer, "JPG"));
    PictureBox box;
    box.resize(344, 160);
    box.showPicture(ByteData(jpeg.constData(), static_cast<size_t>(jpeg.size())));
    EXPECT_EQ(box.picture().size(), QSize(795, 418));
    EXPECT_EQ(box.pictureRect(), QRect(20, 0, 304, 160));
    // Empty or undecodable bytes leave no picture at all, rather than keeping the previous one.
    box.showPicture(ByteData());
    EXPECT_TRUE(box.picture().isNull());
    box.showPicture(ByteData("not a picture"));
    EXPECT_TRUE(box.picture().isNull());
}

TEST(QtText, ConvertsAtTheWidgetEdge) {
    EXPECT_EQ(toQString(gbk("玄幻小说")), QString::fromUtf8("玄幻小说"));
    // A byte that is not valid GBK becomes a replacement character instead of being dropped, and a
    // character that GBK cannot encode becomes '?' on the way back.
    EXPECT_EQ(toQString(ByteText("a\xFF")), QString::fromUtf8("a\xEF\xBF\xBD"));
    EXPECT_EQ(toByteText(QString::fromUtf8("乗风")), gbk("乗风"));
    EXPECT_EQ(toByteText(QString::fromUtf8("a\xF0\x9F\x98\x80"
                                           "b")),
              ByteText("a?b"));
}

// The save dialog's buttons and those of Qt's own question boxes, with Qt's translations and
// after they are gone again.
TEST(QtTranslations, StandardDialogsSpeakChinese) {
    // Collects the button labels of a non-native save dialog and of a Yes/No question box. They
    // are sorted so that the comparisons do not depend on button order.
    const auto texts = [] {
        std::vector<QString> shown;
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
            for (QAbstractButton* button : buttons->buttons())
                shown.push_back(button->text());
        }
        QMessageBox question(QMessageBox::Question, QString(), QString(),
                             QMessageBox::Yes | QMessageBox::No);
        for (QAbstractButton* button : question.buttons())
            shown.push_back(button->text());
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    const std::vector<QString> english = texts();
    ASSERT_EQ(english, (std::vector<QString>{"&No", "&Save", "&Yes", "Cancel"}));
    {
        // The translator is owned by the scope. Destroying it withdraws the translations, which is
        // why the labels read after the block match the English ones again.
        const std::unique_ptr<QTranslator> translator(installQtTranslations());
        ASSERT_NE(translator, nullptr);
        const std::vector<QString> chinese = texts();
        ASSERT_EQ(chinese.size(), english.size());
        // Only the start of each label is compared, so anything that follows the translated word
        // still matches.
        for (const char* expected : {"保存", "取消", "是", "否"}) {
            EXPECT_TRUE(std::any_of(
                chinese.begin(), chinese.end(),
                [&](const QString& text) { return text.startsWith(QString::fromUtf8(expected)); }))
                << expected << " in "
                << QStringList(chinese.begin(), chinese.end()).join(' ').toStdString();
        }
    }
    EXPECT_EQ(texts(), english);
}

// The file dialog's list in Chinese: the type of a folder and of a file. (Its dates follow the
// system locale, which the environment sets; the default locale cannot change them.)
TEST(QtTranslations, TheFileDialogsTypesSpeakChinese) {
    const fixture::TemporaryDirectory folder;
    std::filesystem::create_directory(folder.path() + "/子文件夹");
    std::ofstream(folder.path() + "/书.txt") << "x";
    const QLocale before;
    // Installing the translations may change the default locale, so it is saved beforehand and
    // restored at the end to keep later tests unaffected.
    const std::unique_ptr<QTranslator> translator(installQtTranslations());
    ASSERT_NE(translator, nullptr);
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(QString::fromStdString(folder.path()));
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(QString::fromStdString(folder.path()));
    // The file system model fills its rows asynchronously, so the test waits until both entries,
    // the folder and the file, are there.
    ASSERT_TRUE(fixture::waitFor([&] { return model->rowCount(root) == 2; }));
    for (int row = 0; row < 2; ++row) {
        const QString name = model->index(row, 0, root).data().toString();
        // Column 2 of QFileSystemModel is the type column, which must be non-empty and contain
        // none of the English type words.
        const QString type = model->index(row, 2, root).data().toString();
        EXPECT_FALSE(type.isEmpty()) << name.toStdString();
        for (const char* english : {"Folder", "File", "document", "text"})
            EXPECT_FALSE(type.contains(QString::fromUtf8(english), Qt::CaseInsensitive))
                << name.toStdString() << ": " << type.toStdString();
    }
    EXPECT_EQ(model->index(QString::fromStdString(folder.path() + "/子文件夹"), 2).data(),
              QString::fromUtf8("文件夹"));
    QLocale::setDefault(before);
}

// The update check is a courtesy: a server that accepts and then says nothing costs the start
// one request of about two seconds, not the tries and pauses of a harvest's transfer.
TEST(CourtesyFetch, OneShortTryAtAServerThatSaysNothing) {
    // The raw server accepts the connection and then sends nothing, so the only way the fetch can
    // end is by its own time limit.
    http_fixture::RawServer silent("", http_fixture::RawServer::Then::FallSilent);
    ASSERT_TRUE(silent.running());
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = fetchCourtesy(silent.url());
    EXPECT_FALSE(response.succeeded());
    // It must finish within the courtesy limit plus two seconds of slack. Exactly one connection
    // shows that it gave up without retrying.
    EXPECT_LT(clock.elapsed(), (kCourtesyLimitSeconds + 2) * 1000);
    EXPECT_EQ(silent.connections(), 1);
}

TEST(MessageBox, TheAnswererSeesTextAndStyle) {
    std::vector<std::pair<ByteText, MessageStyle>> asked;
    {
        // While the guard lives, boxes go to this answerer: questions are cancelled and everything
        // else is confirmed. Leaving the block restores the real boxes.
        const auto answering =
            test_hooks::answerMessageBoxes([&](const ByteText& text, MessageStyle style) {
                asked.emplace_back(text, style);
                return style == MessageStyle::question ? Answer::cancel : Answer::ok;
            });
        EXPECT_EQ(messageBox(gbk("是否查看文件？"), MessageStyle::question), Answer::cancel);
        EXPECT_EQ(messageBox(gbk("小说种类还未选择"), MessageStyle::ok), Answer::ok);
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, gbk("是否查看文件？"));
    EXPECT_EQ(asked[1].second, MessageStyle::ok);
}

TEST(MessageBox, EachStyleHasItsButtonsIconAndEscape) {
    struct Row {
        MessageStyle style;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton escape;
    };
    // Every style has Ok as its default button. Escape maps to Cancel only where the style has a
    // Cancel button, and to Ok otherwise.
    const Row rows[] = {
        {MessageStyle::ok, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok},
        {MessageStyle::okCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoIcon,
         QMessageBox::Cancel},
        {MessageStyle::question, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question,
         QMessageBox::Cancel},
        {MessageStyle::information, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.style));
        QMessageBox box;
        configureMessageBox(box, row.style);
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8("信息："));
        EXPECT_EQ(box.standardButtons(), row.buttons);
        EXPECT_EQ(box.icon(), row.icon);
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Ok));
        EXPECT_EQ(box.escapeButton(), box.button(row.escape));
    }
}

TEST(MessageBox, RealBoxCarriesTheCaptionAndAnswersCancelOnClose) {
    // After 50 ms, closes whichever visible top-level window carries the message box caption.
    // Closing a box without pressing a button must count as cancel.
    QTimer::singleShot(50, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == QString::fromUtf8("信息："))
                w->close();
        }
    });
    EXPECT_EQ(messageBox(gbk("关闭我"), MessageStyle::okCancel), Answer::cancel);
}

// A library with an executable script in it that would leave a marker when run.
class DesktopOpenTest : public ::testing::Test {
protected:
    // Lays out a library whose archive-named file is really an executable shell script that
    // creates the marker. A plain archive sits inside the library and another one sits beside it.
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        std::filesystem::create_directories(dir + "/小说/完本");
        std::ofstream(script) << "#!/bin/sh\ntouch \"" << marker << "\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::ofstream(dir + "/outside.rar") << "Rar!";
        std::ofstream(dir + "/小说/完本/a.rar") << "Rar!";
    }
    // Polls for up to 50 × 20 ms = 1 s, giving a wrongly started script time to leave its marker.
    bool markerAppears() {
        for (int i = 0; i < 50; ++i) {
            if (std::filesystem::exists(marker))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ByteText at(const std::string& relative) const { return temporary.at(relative); }

    // Must stay declared before the members below, since dir refers to its path and script and
    // marker are built from dir.
    const fixture::TemporaryDirectory temporary;
    const std::string& dir = temporary.path();
    const std::string script = dir + "/小说/完本/程序.rar";
    const std::string marker = dir + "/started";
};

TEST_F(DesktopOpenTest, ADocumentIsNeverExecuted) {
    // Handed to the real desktop: whatever handler there is, the script does not run.
    openDocument(at("小说/完本/程序.rar"), at("小说"));
    EXPECT_FALSE(markerAppears());

    std::vector<std::string> handed;
    const auto recording =
        test_hooks::recordDesktop([&](test_hooks::DesktopAction action, const std::string& target) {
            EXPECT_EQ(action, test_hooks::DesktopAction::document);
            handed.push_back(target);
        });
    // The recorder gets exactly one document action, whose target is the file URL of the script
    // rather than a command to run it.
    EXPECT_TRUE(openDocument(at("小说/完本/程序.rar"), at("小说")));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0],
              QUrl::fromLocalFile(QString::fromStdString(script)).toString().toStdString());
    EXPECT_FALSE(markerAppears());
}

TEST_F(DesktopOpenTest, OnlyFilesInsideTheLibraryAreOpened) {
    // These links point out of the library: one to a file beside it, one to the temporary
    // directory itself.
    std::filesystem::create_symlink(dir + "/outside.rar", dir + "/小说/完本/link.rar");
    std::filesystem::create_directory_symlink(dir, dir + "/小说/完本/up");
    int handed = 0;
    const auto recording =
        test_hooks::recordDesktop([&](test_hooks::DesktopAction, const std::string&) { ++handed; });
    struct Row {
        const char* path;
        bool opened;
    };
    const Row rows[] = {
        {"小说/完本/a.rar", true},
        {"outside.rar", false},                  // beside the library
        {"小说/完本/../../outside.rar", false},  // out by ..
        {"小说/完本/link.rar", false},           // a link that leads out
        {"小说/完本/up/outside.rar", false},     // through a linked directory
        {"小说/完本", false},                    // a directory
        {"小说/完本/missing.rar", false},
        {"小说", false},
    };
    // The counter is reset for each row, so only accepted paths hand exactly one action to the
    // desktop.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        handed = 0;
        EXPECT_EQ(openDocument(at(row.path), at("小说")), row.opened);
        EXPECT_EQ(handed, row.opened ? 1 : 0);
    }
}

TEST_F(DesktopOpenTest, WebLinksAndOurProgramsOnly) {
    std::vector<std::pair<test_hooks::DesktopAction, std::string>> handed;
    {
        const auto recording = test_hooks::recordDesktop(
            [&](test_hooks::DesktopAction action, const std::string& target) {
                handed.emplace_back(action, target);
            });
        // Only the http and https links are handed over. File URLs, local paths and script links
        // are refused before they reach the recorder, which therefore sees two actions.
        EXPECT_TRUE(openWebLink(ByteText("https://lumora.example/scan-report")));
        EXPECT_TRUE(openWebLink(ByteText("http://127.0.0.1/x")));
        EXPECT_FALSE(openWebLink(ByteText("file:///bin/sh")));
        EXPECT_FALSE(openWebLink(at("小说/完本/a.rar")));
        EXPECT_FALSE(openWebLink(ByteText("javascript:alert(1)")));
        // Our program only when its file is there and may run.
        EXPECT_FALSE(startProgram(OurProgram::updater, ByteText(dir)));
        ASSERT_EQ(handed.size(), 2u);
        EXPECT_EQ(handed[0].first, test_hooks::DesktopAction::webLink);
    }
    // A real start: our program runs detached, from the run directory.
    std::ofstream(dir + "/Lumora-更新") << "#!/bin/sh\ntouch \"" << marker << "\"\n";
    std::filesystem::permissions(dir + "/Lumora-更新", std::filesystem::perms::owner_all);
    // Once an executable file with the expected name exists in the run directory, the start
    // succeeds and the script's marker appears.
    EXPECT_TRUE(startProgram(OurProgram::updater, ByteText(dir)));
    EXPECT_TRUE(markerAppears());
}

TEST(BlockingFetch, RepaintsDuringTheTransferAndHandlesInputAfterIt) {
    httplib::Server server;
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        // Sends "ab" every 100 ms until offset 6, so the body is "ababab" and the transfer lasts
        // about 300 ms.
        res.set_chunked_content_provider(
            "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 6) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                sink.write("ab", 2);
                return true;
            });
    });
    // Binds to a free loopback port first, so the port is known before the listening thread
    // starts.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    fixture::BusyWindows windows;
    std::vector<std::string>& order = windows.order;
    const int paintsBefore = windows.paints();
    // A click arrives from the window system while the transfer runs.
    windows.clickLater(100);

    const HttpResponse response =
        fetchBlocking(ByteText("http://127.0.0.1:" + std::to_string(port) + "/slow"));
    order.push_back("fetched");
    windows.stopRepainting();
    EXPECT_EQ(response.body, "ababab");
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.complete);
    EXPECT_GT(windows.paints(), paintsBefore + 3);
    pumpEvents(50);
    EXPECT_EQ(order, (std::vector<std::string>{"fetched", "click"}));

    // Stopping the server ends listen_after_bind, so the thread can be joined.
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace lumora
