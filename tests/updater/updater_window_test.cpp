/*
 * Drives the updater window end to end against a local update server. Each test builds a window
 * over a temporary run directory that holds an old shell-script program, then clicks the window's
 * single button. It then checks the program's bytes and permissions, the recorded message boxes,
 * the recorded end codes and what was opened. The fixture's demo site serves a signed build by
 * default, and HandWrittenServer replaces it where a test needs its own location document or
 * download. Failures are checked through expectFailure, which also clears the recorded messages so
 * several cases can run in turn on one fixture.
 */
#include "updater/updater_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "core/gbk.h"
#include "platform/http.h"
#include "tests/platform/http_test_servers.h"
#include "tests/support/caption_fit.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/temporary_directory.h"
#include "tests/updater/write_protection.h"
#include "tools/demo-site/demo_site.h"
#include "tools/demo-site/program_signer.h"
#include "widgets/links.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using fixture::control;

// A build of the batch edition as the server offers it: a whole ELF header and a body.
ByteData servedBuild() {
    // The magic is split into two literals because in a single literal the E after \x7f would be
    // read as a further hex digit of the escape; the count 7 covers the escape byte, ELF and the
    // three bytes after it.
    ByteData bytes(
        "\x7f"
        "ELF\x02\x01\x01",
        7);
    // Zero-fills up to 64 bytes, the size of a 64-bit ELF header; the 17-byte text after it brings
    // the whole build to 81 bytes.
    bytes.resize(64, '\0');
    return bytes + "Lumora build 1191";
}

// A shell script that differs from the served build, so comparing programBytes() tells at once
// whether an install replaced the file.
constexpr char kOldBuild[] = "#!/bin/sh\necho build 1190\n";

// The message of a plain failure: fixed GBK text followed by the maintainer number, matched byte
// for byte as expectFailure's default.
ByteText failureMessage() {
    return gbk("程序更新失败，请关闭Lumora.exe，如若还不行，请联系QQ：") +
           ByteText(links::kMaintainerNumber);
}

// A run directory holding the old batch edition, the demo site as the update server, recorders
// for message boxes and what is started, and the program's end.
class UpdaterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty path would mean the temporary directory could not be made, and every file step
        // below would then go astray.
        ASSERT_FALSE(runDir.empty());
        // Starting on port 0 lets the system pick a free port; a positive return is the port in
        // use.
        ASSERT_GT(site.start(0), 0);
        site.setSigningKey(signingKey);
        site.setBatchExecutable(servedBuild());
        // The old program is written fresh for each test and given owner read, write and execute
        // only, which replaces any other permission bits.
        std::ofstream(program(), std::ios::binary) << kOldBuild;
        fs::permissions(program(), fs::perms::owner_all);
    }
    void TearDown() override { fixture::closeAllWindows(); }

    std::string program() const { return temporary.native("Lumora"); }
    ByteData programBytes() const {
        std::ifstream in(program(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool programExecutable() const {
        // Checks only the owner's execute bit, the one SetUp gives the old program.
        return (fs::status(program()).permissions() & fs::perms::owner_exec) != fs::perms::none;
    }

    std::unique_ptr<UpdaterWindow> window(const SiteProfile& profile) {
        // By default the window trusts the public key of the fixture's signing key, the key the
        // demo site signs with, so good signatures verify.
        return window(profile, parsePublicKey(demo::publicKeyLine(signingKey)));
    }
    std::unique_ptr<UpdaterWindow> window(const SiteProfile& profile,
                                          const std::optional<PublicKey>& key) {
        // The end callback records the code instead of ending anything, so tests read endCodes to
        // see whether the updater asked to end and with what code.
        auto made = std::make_unique<UpdaterWindow>(ByteText(runDir), profile, key,
                                                    [this](int code) { endCodes.push_back(code); });
        made->show();
        return made;
    }
    void clickUpdate(UpdaterWindow& updater) {
        QTest::mouseClick(control<QPushButton>(&updater, "按钮1"), Qt::LeftButton);
    }

    // After a failed update: the message, the old program, the window waiting for another try.
    void expectFailure(UpdaterWindow& updater, const char* name,
                       const ByteText& message = failureMessage()) {
        // ASSERT stops the helper on a wrong count, so the indexing below never runs past the
        // list.
        ASSERT_EQ(asked.size(), 1u) << name;
        EXPECT_EQ(asked[0].text, message) << name;
        EXPECT_EQ(asked[0].style, MessageStyle::ok) << name;
        EXPECT_EQ(programBytes(), kOldBuild) << name;
        EXPECT_TRUE(updater.isVisible()) << name;
        EXPECT_TRUE(endCodes.empty()) << name;
        EXPECT_TRUE(desktop.opened.empty()) << name;
        // Nothing but the old program: no temporary file, no backup.
        EXPECT_EQ(std::distance(fs::directory_iterator(runDir), fs::directory_iterator()), 1)
            << name;
        // Clearing the messages lets one test run several failure cases in turn against the same
        // recorders.
        asked.clear();
    }

    fixture::TemporaryDirectory temporary;
    // A reference into temporary, valid only because temporary is declared, and so built, before
    // it.
    const std::string& runDir = temporary.path();
    const demo::SigningKey signingKey = demo::newSigningKey();  // the maintainer's, in the test
    demo::DemoSite site;
    fixture::DesktopRecorders desktop;
    // Aliases desktop's message list, so desktop must stay declared above it.
    std::vector<fixture::AskedMessage>& asked = desktop.asked;
    std::vector<int> endCodes;
};

TEST_F(UpdaterWindowTest, IsOneButtonWithoutFrame) {
    auto updater = window(site.profile());
    EXPECT_EQ(updater->windowType(), Qt::Window);  // a window of its own, in the task bar
    EXPECT_TRUE(updater->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(updater->windowTitle().isEmpty());
    EXPECT_EQ(updater->size(), QSize(71, 47));
    EXPECT_EQ(updater->frameGeometry().size(), QSize(71, 47));
    auto* button = control<QPushButton>(updater.get(), "按钮1");
    // The button is one pixel wider and taller than the window, so it covers the whole frameless
    // window.
    EXPECT_EQ(button->geometry(), QRect(0, 0, 72, 48));
    EXPECT_EQ(button->text(), QString::fromUtf8("更新"));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows two pixels of rounding between the window's centre and the centre of the available
    // screen area.
    EXPECT_LE((updater->frameGeometry().center() - screenCentre).manhattanLength(), 2);

    // Frameless, it still takes the keyboard when shown: Esc, pressed where the keys go, closes it.
    EXPECT_TRUE(fixture::waitFor([&] { return QApplication::activeWindow() == updater.get(); }));
    ASSERT_TRUE(fixture::pressKeyInFocusWindow(Qt::Key_Escape));
    EXPECT_FALSE(updater->isVisible());
    EXPECT_EQ(programBytes(), kOldBuild);  // closing updates nothing
}

TEST_F(UpdaterWindowTest, EveryCaptionFitsItsControl) {
    auto updater = window(site.profile());
    EXPECT_EQ(fixture::captionsThatDoNotFit(updater.get()), std::vector<std::string>{});
}

TEST_F(UpdaterWindowTest, SuccessReplacesTheProgramAndOffersToStartIt) {
    // Both answers to the success question are tried, cancel first, so each round must begin by
    // putting the old program back.
    for (const Answer answer : {Answer::cancel, Answer::ok}) {
        // Truncating restores the old build after the previous round's install.
        std::ofstream(program(), std::ios::binary | std::ios::trunc) << kOldBuild;
        desktop.answers = {answer};
        auto updater = window(site.profile());
        clickUpdate(*updater);
        EXPECT_EQ(programBytes(), servedBuild());
        // The installed program must still carry an execute bit after the file is replaced.
        EXPECT_TRUE(programExecutable());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, gbk("程序更新成功，是否打开文件？"));
        EXPECT_EQ(asked[0].style, MessageStyle::okCancel);
        EXPECT_EQ(endCodes, std::vector<int>{0});  // whichever the answer
        if (answer == Answer::ok) {
            // Only an ok answer opens the installed program, recorded as a program start.
            EXPECT_EQ(desktop.opened, std::vector<ByteText>{temporary.at("Lumora")});
            EXPECT_EQ(desktop.actions,
                      std::vector<test_hooks::DesktopAction>{test_hooks::DesktopAction::program});
        } else {
            EXPECT_TRUE(desktop.opened.empty());
        }
        // Clearing the recorders keeps the second round's counts free of the first round's
        // entries.
        asked.clear();
        endCodes.clear();
    }
}

// An update server whose location document and download the test writes itself; the signature
// beside the download is the key's signature of whatever the download answers with success.
class HandWrittenServer {
public:
    using Handler = std::function<void(const std::string& origin, httplib::Response&)>;
    // The route lambdas copy the handlers and the key, because the routes are called long after
    // the constructor returns.
    HandWrittenServer(Handler location, Handler download, const demo::SigningKey& key)
        : server_([=, this](httplib::Server& server) {
              server.Get("/shelfnote/gengxin",
                         [=, this](const httplib::Request&, httplib::Response& res) {
                             location(origin(), res);
                         });
              server.Get("/build", [=, this](const httplib::Request&, httplib::Response& res) {
                  download(origin(), res);
              });
              server.Get("/build.minisig",
                         [=, this](const httplib::Request&, httplib::Response& res) {
                             // The signature route runs the download handler into a fresh response
                             // preset to 200. A handler that leaves the status alone therefore
                             // counts as success and its body is what gets signed; any other
                             // status serves no signature and answers 404.
                             httplib::Response build;
                             build.status = 200;
                             download(origin(), build);
                             if (build.status != 200)
                                 res.status = 404;
                             else
                                 res.set_content(demo::signatureDocument(key, build.body, "Lumora"),
                                                 "text/plain");
                         });
          }) {}
    std::string origin() const { return server_.url("").str(); }
    SiteProfile profile() const { return SiteProfile(siteHostsAt(origin().substr(7))); }

private:
    http_fixture::LoopbackServer server_;
};

void buildThere(const std::string& origin, httplib::Response& res) {
    // Points the location document at this server's own /build route.
    res.set_content(origin + "/build", "text/plain");
}

TEST_F(UpdaterWindowTest, ALocationDocumentWithALineBreakStillLeadsToTheBuild) {
    HandWrittenServer server(
        [](const std::string& origin, httplib::Response& res) {
            // The trailing CR LF must be trimmed by the updater for the URL to lead to the build.
            res.set_content(origin + "/build\r\n", "text/plain");
        },
        [](const std::string&, httplib::Response& res) {
            res.set_content(servedBuild(), "application/octet-stream");
        },
        signingKey);
    auto updater = window(server.profile());
    clickUpdate(*updater);
    EXPECT_EQ(programBytes(), servedBuild());
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

TEST_F(UpdaterWindowTest, EveryFailureSaysSoAndKeepsTheOldProgram) {
    // Nothing named: the demo site offers no URL while its program directory lacks the build.
    {
        fixture::TemporaryDirectory noPrograms;
        // An empty program directory leaves the demo site with no build to name; the path is reset
        // to empty afterwards so the later cases see the usual site.
        site.setProgramDirectory(noPrograms.path());
        auto updater = window(site.profile());
        clickUpdate(*updater);
        expectFailure(*updater, "empty location document");
        site.setProgramDirectory("");
    }
    // An error page with a success status in place of the program.
    {
        // This body carries a success status, so the failure cannot come from the status alone.
        site.setBatchExecutable("<html><body>The build is not here.</body></html>");
        auto updater = window(site.profile());
        clickUpdate(*updater);
        expectFailure(*updater, "error page");
        // Restores the served build for the cases that follow.
        site.setBatchExecutable(servedBuild());
    }
    // An error status with its page.
    {
        HandWrittenServer server(
            buildThere,
            [](const std::string&, httplib::Response& res) {
                // The 404 also makes the signature route answer 404, since that route calls this
                // handler.
                res.status = 404;
                res.set_content("<html>404</html>", "text/html");
            },
            signingKey);
        auto updater = window(server.profile());
        clickUpdate(*updater);
        expectFailure(*updater, "404");
    }
    // A download that stalls half-way ends at the low-speed limit.
    {
        // Short limits bring the low-speed cutoff within the test's time; the returned value is
        // held for the rest of the block.
        const auto limits = setDefaultHttpLimits(http_fixture::shortLimits());
        // The head promises 100000 bytes, but only the 81-byte build follows before the server
        // falls silent, so the download can never finish.
        http_fixture::RawServer stalling(http_fixture::headWithLength(100000) + servedBuild(),
                                         http_fixture::RawServer::Then::FallSilent);
        HandWrittenServer server(
            [&](const std::string&, httplib::Response& res) {
                res.set_content(stalling.url().str(), "text/plain");
            },
            [](const std::string&, httplib::Response&) {}, signingKey);
        auto updater = window(server.profile());
        clickUpdate(*updater);
        expectFailure(*updater, "stalled download");
    }
    // No update server at all.
    {
        const http_fixture::RefusingPort refusing;
        auto updater =
            window(SiteProfile(siteHostsAt("127.0.0.1:" + std::to_string(refusing.port()))));
        clickUpdate(*updater);
        expectFailure(*updater, "no server");
    }
}

TEST_F(UpdaterWindowTest, ABuildWithoutTheMaintainersSignatureIsRefused) {
    struct Case {
        const char* name;
        demo::ServedSignature served;
        const char* reason;
    };
    // Each case pairs a served-signature fault with the reason the window must cite inside its
    // signature-failure message.
    const Case cases[] = {
        {"no signature", demo::ServedSignature::missing, "服务器没有提供签名"},
        {"another key", demo::ServedSignature::otherKey, "签名不是用维护者的密钥做的"},
        {"other bytes", demo::ServedSignature::otherData, "签名与下载的文件不符"},
        {"cut document", demo::ServedSignature::malformed, "签名文件格式不对"},
    };
    for (const auto& c : cases) {
        // The site keeps this setting until the next case changes it, and each case gets a new
        // window.
        site.setServedSignature(c.served);
        auto updater = window(site.profile());
        clickUpdate(*updater);
        expectFailure(*updater, c.name,
                      gbk("程序更新失败：下载的Lumora没有通过签名检查（") + gbk(c.reason) +
                          gbk("），没有安装，原来的Lumora没有改动。如若一直如此，请联系QQ：") +
                          ByteText(links::kMaintainerNumber));
    }
    // The same build with its good signature goes in at the next click.
    site.setServedSignature(demo::ServedSignature::good);
    // A new window over the same site shows that the refused builds left nothing behind that
    // blocks the good one.
    auto updater = window(site.profile());
    clickUpdate(*updater);
    EXPECT_EQ(programBytes(), servedBuild());
    EXPECT_EQ(endCodes, std::vector<int>{0});

    // A good signature by a key the program does not trust is another key's.
    std::ofstream(program(), std::ios::binary | std::ios::trunc) << kOldBuild;
    // The install above left an end code and a success question, and perhaps an opened program,
    // while expectFailure requires all of them to be empty.
    endCodes.clear();
    asked.clear();
    desktop.opened.clear();
    auto stranger =
        window(site.profile(), parsePublicKey(demo::publicKeyLine(demo::newSigningKey())));
    clickUpdate(*stranger);
    expectFailure(*stranger, "untrusted key",
                  gbk("程序更新失败：下载的Lumora没有通过签名检查（签名不是用维护者的密钥做的"
                      "），没有安装，原来的Lumora没有改动。如若一直如此，请联系QQ：") +
                      ByteText(links::kMaintainerNumber));

    // A build without a key installs nothing at all.
    auto keyless = window(site.profile(), std::nullopt);
    clickUpdate(*keyless);
    expectFailure(*keyless, "no key",
                  gbk("程序更新失败：本版本没有更新公钥，不能自动更新，原来的Lumora没有改动。"));
}

TEST_F(UpdaterWindowTest, AnUnwritableDirectoryFailsUntilItIsWritableAgain) {
    // One window serves both clicks, so a failed attempt must leave it ready for another.
    auto updater = window(site.profile());
    {
        // The guard removes the directory's write bits and the override capability until the end
        // of the block.
        fixture::WriteProtection protection(runDir);
        // Where a probe file can still be created, the failure cannot be produced, so the test is
        // skipped.
        if (!protection.holds())
            GTEST_SKIP() << "the directory stays writable here";
        clickUpdate(*updater);
        expectFailure(*updater, "unwritable directory");
    }
    // Once the guard has restored the directory, the same window installs normally.
    clickUpdate(*updater);
    EXPECT_EQ(programBytes(), servedBuild());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, gbk("程序更新成功，是否打开文件？"));
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

}  // namespace
}  // namespace lumora
