/*
 * Tests the seams around blocking downloads and save dialogs: a fetch that reports progress while
 * pumping events, the text that shows that progress, and how a save path gains its default suffix.
 * Loopback and raw servers from the HTTP fixtures serve the fetches. BusyWindows counts paints to
 * show the interface kept drawing during the wait. The save-dialog tests install a hook that
 * answers dialogs, then check that its answer is handled like a typed name.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/gbk.h"
#include "platform/desktop/event_pump.h"
#include "platform/desktop/progress_fetch.h"
#include "platform/desktop/save_dialog.h"
#include "single/transfer_progress.h"
#include "tests/platform/http_test_servers.h"
#include "tests/support/busy_windows.h"

namespace lumora {
namespace {

using namespace http_fixture;

// "/slow" sends 2000 bytes in pieces of 100, 60 ms apart (about 1.2 s); "/quick" at once.
LoopbackServer progressServer() {
    return LoopbackServer([](httplib::Server& server) {
        server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            const std::string body = firstBytes(2000);
            // The body is captured by value so the provider owns its own copy. The size given up
            // front lets the client learn a total of 2000.
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(60));
                                         return sink.write(body.data() + offset,
                                                           std::min(length, size_t{100}));
                                     });
        });
        server.Get("/quick", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(firstBytes(2000), "application/octet-stream");
        });
    });
}

TEST(ProgressFetch, ReportsALongTransferOnlyAfterTheQuietTime) {
    const LoopbackServer server = progressServer();
    ASSERT_TRUE(server.running());
    fixture::BusyWindows windows;
    const int paintsBefore = windows.paints();

    std::vector<TransferProgress> reports;
    std::vector<qint64> reportedAt;
    QElapsedTimer clock;
    clock.start();
    // The 400 passed last is checked below against the elapsed time of the first report, so no
    // report may arrive in the first 400 ms.
    const HttpResponse response = fetchBlockingWithProgress(
        server.url("/slow"),
        [&](const TransferProgress& progress) {
            reports.push_back(progress);
            reportedAt.push_back(clock.elapsed());
        },
        400);
    // Repainting stops before the paint count is read, so the count reflects only the time spent
    // waiting on the fetch.
    windows.stopRepainting();
    EXPECT_TRUE(response.succeeded());
    EXPECT_EQ(response.body, firstBytes(2000));
    // The window went on painting while the caller waited.
    EXPECT_GT(windows.paints(), paintsBefore + 5);

    // About 800 ms of the 1.2 s transfer remain after the 400 ms quiet time, which leaves room for
    // several reports; three is the floor asserted.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_GE(reportedAt.front(), 400);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].total, 2000);
        EXPECT_GT(reports[i].received, 0);
        EXPECT_LE(reports[i].received, 2000);
        // Only news is reported.
        if (i > 0) {
            EXPECT_GT(reports[i].received, reports[i - 1].received);
        }
    }

    reports.clear();
    // No quiet time is passed here, so the parameter's default applies. A body sent at once
    // finishes before any report is due, so none is expected.
    const HttpResponse quick = fetchBlockingWithProgress(
        server.url("/quick"), [&](const TransferProgress& p) { reports.push_back(p); });
    EXPECT_EQ(quick.body, firstBytes(2000));
    EXPECT_TRUE(reports.empty());
}

TEST(ProgressFetch, ATransferWithoutALengthReportsWhatArrived) {
    // The server sends part of a body without announcing its length, then falls silent: the
    // low-speed limit ends the transfer.
    const auto limits = setDefaultHttpLimits(shortLimits());
    // An HTTP/1.0 reply without Content-Length leaves the total unknown, which is why the last
    // report below carries -1.
    RawServer server("HTTP/1.0 200 OK\r\n\r\n" + firstBytes(700), RawServer::Then::FallSilent);
    ASSERT_TRUE(server.running());
    std::vector<TransferProgress> reports;
    const HttpResponse response = fetchBlockingWithProgress(
        server.url(), [&](const TransferProgress& p) { reports.push_back(p); }, 0);
    EXPECT_FALSE(response.complete);
    EXPECT_EQ(response.body, firstBytes(700));
    ASSERT_FALSE(reports.empty());
    // The first field is bytes received and the second is the total. A total of -1 marks an
    // unknown length, and the text then omits the total part.
    EXPECT_EQ(reports.back(), (TransferProgress{700, -1}));
    EXPECT_EQ(progressText(reports.back()), QString::fromUtf8("已接收 700 字节"));
}

TEST(ProgressText, FiguresInTheirUnits) {
    struct Case {
        TransferProgress progress;
        const char* text;
    };
    // The cases cover each unit step. Amounts below 1024 show as bytes, and KB shows one decimal
    // (1536 / 1024 = 1.5). MB shows two decimals, and 5 GiB shows as 5120.00 MB, so no unit above
    // MB appears.
    const Case cases[] = {
        {{0, -1}, "已接收 0 字节"},
        {{1023, 1024}, "已接收 1023 字节，共 1.0 KB"},
        {{1536, 3 * 1024 * 1024}, "已接收 1.5 KB，共 3.00 MB"},
        {{5LL * 1024 * 1024 * 1024, -1}, "已接收 5120.00 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressText(c.progress), QString::fromUtf8(c.text)) << c.text;
}

TEST(SaveDialog, TheFileTypeGivesTheSuffixWhateverDotsTheNameHolds) {
    struct Case {
        const char* path;
        const char* saved;
    };
    // The cases show several rules. An existing matching suffix is kept whatever its case. Any
    // other extension stays and the suffix is appended after it. A trailing dot is not doubled. An
    // empty path stays empty.
    const Case cases[] = {
        {"/d/abc", "/d/abc.rar"},
        {"/d/abc.rar", "/d/abc.rar"},
        {"/d/abc.RAR", "/d/abc.RAR"},
        {"/d/abc.dat", "/d/abc.dat.rar"},
        {"/d/江湖…planted.exe…夜话", "/d/江湖…planted.exe…夜话.rar"},
        {"/d/.rar", "/d/.rar.rar"},
        {"/d/abc.", "/d/abc.rar"},
        {"/d.x/abc", "/d.x/abc.rar"},  // a dot in a directory is no extension
        {"/d/.hidden", "/d/.hidden.rar"},
        {"/d/乗", "/d/乗.rar"},  // the trail byte 0x5C is no separator
        {"abc", "abc.rar"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withDefaultExtension(gbk(c.path), ByteText("rar")), gbk(c.saved)) << c.path;
    // With an empty default extension, the path is returned unchanged.
    EXPECT_EQ(withDefaultExtension(gbk("/d/abc"), ByteText()), gbk("/d/abc"));
}

TEST(SaveDialog, TheTestAnswerIsTreatedAsATypedName) {
    SaveDialogSettings seen;
    std::vector<ByteText> answers = {gbk("/run/名字"), ByteText()};
    // Each dialog shown pops the next answer from the list: first a path, then an empty answer
    // that acts as cancel. The settings each dialog received are recorded in seen.
    const auto guard = test_hooks::answerSaveDialogs([&](const SaveDialogSettings& settings) {
        seen = settings;
        const ByteText answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    SaveDialogSettings settings;
    settings.directory = gbk("/run");
    settings.fileName = gbk("书");
    settings.typeEntry = gbk("压缩文件（*.rar）");
    settings.defaultExtension = ByteText("rar");
    // The hook's answer lacks the suffix, so the default extension is appended exactly as for a
    // name the user typed.
    EXPECT_EQ(askSaveFileName(settings), gbk("/run/名字.rar"));
    EXPECT_EQ(seen, settings);
    // Cancel stays empty: no extension is made up for it.
    EXPECT_EQ(askSaveFileName(settings), ByteText());
}

}  // namespace
}  // namespace lumora
