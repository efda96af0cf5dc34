#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/blocking_fetch.h"
#include "platform/desktop/event_pump.h"
#include "platform/http_transfers.h"
#include "tests/platform/http_test_servers.h"
#include "tests/support/busy_windows.h"

namespace lumora {
namespace {

using namespace http_fixture;

// "/slow/N" answers "answer N" in pieces of three bytes 100 ms apart.
LoopbackServer slowServer() {
    return LoopbackServer([](httplib::Server& server) {
        server.Get(R"(/slow/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::string body = "answer " + req.matches[1].str();
            res.set_content_provider(
                body.size(), "text/plain",
                [body](size_t offset, size_t length, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return sink.write(body.data() + offset, std::min(length, size_t{3}));
                });
        });
    });
}

TEST(TakeBlocking, RepaintsWhileTransfersRunAndHandlesInputAfterTheTake) {
    const LoopbackServer server = slowServer();
    ASSERT_TRUE(server.running());

    fixture::BusyWindows windows;
    std::vector<std::string>& order = windows.order;
    const int paintsBefore = windows.paints();

    // Three transfers at once, taken last first: every take waits for its own transfer only.
    HttpTransfers transfers(3, shortLimits());
    const HttpTransfers::Id ids[] = {transfers.start(server.url("/slow/0")),
                                     transfers.start(server.url("/slow/1")),
                                     transfers.start(server.url("/slow/2"))};
    windows.clickLater(100);
    for (int i = 2; i >= 0; --i) {
        const HttpResponse response = takeBlocking(transfers, ids[i]);
        order.push_back("taken " + std::to_string(i));
        EXPECT_EQ(response.body, "answer " + std::to_string(i));
        EXPECT_TRUE(response.complete);
    }
    windows.stopRepainting();
    EXPECT_GT(windows.paints(), paintsBefore + 3);
    pumpEvents(50);
    EXPECT_EQ(order, (std::vector<std::string>{"taken 2", "taken 1", "taken 0", "click"}));

    // Taken already: nothing to wait for.
    EXPECT_EQ(takeBlocking(transfers, ids[0]), HttpResponse{});
}

TEST(TakeBlocking, WakesForItsOwnTransferWhileOthersKeepEnding) {
    const LoopbackServer server = slowServer();
    ASSERT_TRUE(server.running());
    // Transfers started during the wait end at once; each end wakes the wait, which must go back
    // to sleep until its own transfer is done.
    HttpTransfers transfers(3, shortLimits());
    const HttpTransfers::Id slow = transfers.start(server.url("/slow/7"));
    std::vector<HttpTransfers::Id> quick;
    QTimer starter;
    QObject::connect(&starter, &QTimer::timeout,
                     [&] { quick.push_back(transfers.start(ByteText("gopher://127.0.0.1/"))); });
    starter.start(20);
    const HttpResponse response = takeBlocking(transfers, slow);
    starter.stop();
    EXPECT_EQ(response.body, "answer 7");
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.complete);
    EXPECT_GE(quick.size(), 5u);
    // Each was asked once and gave nothing.
    HttpResponse nothing;
    nothing.tries = 1;
    for (const HttpTransfers::Id id : quick) {
        EXPECT_EQ(takeBlocking(transfers, id), nothing);
    }
}

}  // namespace
}  // namespace lumora
