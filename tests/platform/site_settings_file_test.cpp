/*
 * Tests how site settings are found and loaded. The candidate paths come in a fixed order; the
 * first one that exists is the only one read, and any fault in it (a bad line, an unreadable file,
 * a directory or FIFO in its place) yields one exact message while the defaults stay in force. The
 * file tests build their files in their own temporary directory. The last test checks that network
 * settings are copied into HTTP request limits.
 */
#include "platform/site_settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "tests/support/temporary_directory.h"

namespace lumora {
namespace {

// Creates missing parent directories first, so a deep candidate path can be written in one call;
// binary mode keeps embedded zero bytes as they are.
void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The fallback the tests expect when no file is found or the file found is faulty; both
// hosts.catalogue and hosts.text read back as this address.
const SiteHosts kDefaults = siteHostsAt("127.0.0.1:8936");

TEST(SiteSettingsFile, CandidatesInTheirOrder) {
    // The order is the program directory, then lumora under the config home, then the system
    // folder, which is /etc/lumora when no fourth argument is given.
    EXPECT_EQ(siteSettingsCandidates("/opt/lumora", "/home/u/cfg", "/home/u"),
              (std::vector<std::string>{"/opt/lumora/site.ini", "/home/u/cfg/lumora/site.ini",
                                        "/etc/lumora/site.ini"}));
    // A relative XDG_CONFIG_HOME counts as unset.
    EXPECT_EQ(siteSettingsCandidates("/opt/lumora", "cfg", "/home/u", "/sys/x"),
              (std::vector<std::string>{"/opt/lumora/site.ini", "/home/u/.config/lumora/site.ini",
                                        "/sys/x/site.ini"}));
    // With every input empty, no candidate is produced at all, not even a system one.
    EXPECT_EQ(siteSettingsCandidates("", "", "", ""), std::vector<std::string>{});
}

TEST(SiteSettingsFile, TheFirstFileThereCountsAndOnlyIt) {
    const fixture::TemporaryDirectory dir;
    const std::string program = dir.native("program/site.ini");
    const std::string user = dir.native("config/lumora/site.ini");
    const std::string system = dir.native("etc/site.ini");
    const std::vector<std::string> candidates{program, user, system};

    // No candidate exists yet, so no file is named, no problem is reported, and the defaults
    // apply.
    const LoadedSiteSettings none = loadSiteSettingsFrom(candidates, kDefaults);
    EXPECT_TRUE(none.file.empty());
    EXPECT_FALSE(none.problem);
    EXPECT_EQ(none.settings.hosts.catalogue, "127.0.0.1:8936");

    writeText(system, "[site]\nhosts = system.example\n");
    EXPECT_EQ(loadSiteSettingsFrom(candidates, kDefaults).settings.hosts.text, "system.example");
    // An earlier candidate now exists and replaces the system file entirely; its network section
    // is read as well.
    writeText(user, "[site]\nhosts = user.example\n[network]\ntries = 2\n");
    const LoadedSiteSettings fromUser = loadSiteSettingsFrom(candidates, kDefaults);
    EXPECT_EQ(fromUser.file, user);
    EXPECT_EQ(fromUser.settings.hosts.text, "user.example");
    EXPECT_EQ(fromUser.settings.network.tries, 2);

    // A faulty file in front is not passed over for the next: it is said, and the defaults hold.
    writeText(program, "[site]\nhosts = user.example\nport = 1\n");
    // 'port' on the third line is refused, so the whole file is rejected: the user and system
    // files behind it are not read, and hosts and tries fall back to the defaults, tries being 3.
    const LoadedSiteSettings faulty = loadSiteSettingsFrom(candidates, kDefaults);
    EXPECT_EQ(faulty.file, program);
    ASSERT_TRUE(faulty.problem);
    EXPECT_NE(faulty.problem->find(program + " 第3行"), std::string::npos) << *faulty.problem;
    EXPECT_NE(faulty.problem->find("port"), std::string::npos) << *faulty.problem;
    EXPECT_EQ(faulty.settings.hosts.text, "127.0.0.1:8936");
    EXPECT_EQ(faulty.settings.network.tries, 3);
}

TEST(SiteSettingsFile, AnUnreadableFileIsSaidAndTheDefaultsHold) {
    const fixture::TemporaryDirectory dir;
    // A directory at a candidate path counts as a file that exists but cannot be read, not as an
    // absent one.
    const std::string directoryNamedLikeTheFile = dir.native("a/site.ini");
    std::filesystem::create_directories(directoryNamedLikeTheFile);
    const std::string locked = dir.native("b/site.ini");
    writeText(locked, "[site]\nhosts = locked.example\n");
    ::chmod(locked.c_str(), 0);
    for (const std::string& path : {directoryNamedLikeTheFile, locked}) {
        // The effective user is root, so the permission bits do not block the read and the locked
        // case cannot fail as intended.
        if (path == locked && ::geteuid() == 0)
            continue;  // root reads it all the same
        const LoadedSiteSettings loaded = loadSiteSettingsFrom({path}, kDefaults);
        EXPECT_EQ(loaded.file, path);
        ASSERT_TRUE(loaded.problem) << path;
        // The expected message names the path, says the file could not be read, and says the
        // defaults are used this time.
        EXPECT_EQ(*loaded.problem, "站点设置有误（" + path + "）：无法读取。本次使用默认设置。");
        EXPECT_EQ(loaded.settings.hosts.catalogue, "127.0.0.1:8936");
    }
}

// A FIFO named site.ini is refused at once, never waited on (the program would hang at its start).
TEST(SiteSettingsFile, AFifoIsRefusedWithoutWaiting) {
    const fixture::TemporaryDirectory dir;
    const std::string fifo = dir.native("site.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Loading runs on its own thread so that a blocked open of the FIFO cannot stall the test; the
    // wait is bounded at ten seconds.
    auto loading = std::async(std::launch::async, [&] { return loadSiteSettingsFrom({fifo}); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the waiting reader go before failing, so that the test ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        FAIL() << "loading a FIFO waited for a writer";
    }
    const LoadedSiteSettings loaded = loading.get();
    ASSERT_TRUE(loaded.problem);
    EXPECT_EQ(*loaded.problem, "站点设置有误（" + fifo + "）：无法读取。本次使用默认设置。");
}

// Control bytes inside a refused line are shown escaped: the message stays one whole line.
TEST(SiteSettingsFile, ControlBytesInTheMessageAreEscaped) {
    const fixture::TemporaryDirectory dir;
    const std::string path = dir.native("site.ini");
    // The length 33 is given because the text holds a zero byte that would end a C string; the
    // bytes 0 and 0x01 follow the '2' of the tries value.
    writeText(path, std::string("[network]\ntries = 2\0\x01x\nnext line\n", 33));
    const LoadedSiteSettings loaded = loadSiteSettingsFrom({path}, kDefaults);
    ASSERT_TRUE(loaded.problem);
    // The two control bytes show as \x00 and \x01, the line after them stays out of the message,
    // and the message names the second line.
    EXPECT_EQ(*loaded.problem, "站点设置有误（" + path +
                                   " 第2行）：tries 的值“2\\x00\\x01x”应为 1 到 10 的整数。"
                                   "本次使用默认设置。");
}

TEST(SiteSettingsFile, TheNetworkSettingsReachTheRequestLimits) {
    NetworkSettings network;
    network.tries = 7;
    network.pauseMs = 40;
    network.archiveLimitMb = 5;
    network.lowSpeedBytes = 4096;
    network.lowSpeedSeconds = 12;
    // Only the fields taken from the network settings change; everything else keeps HttpLimits'
    // own defaults.
    const HttpLimits limits = limitsWith(HttpLimits{}, network);
    EXPECT_EQ(limits.lowSpeedBytes, 4096);
    EXPECT_EQ(limits.lowSpeedSeconds, 12);
    EXPECT_EQ(limits.tries, 7);
    EXPECT_EQ(limits.pauseMs, 40);
    // archiveLimitMb counts mebibytes: 5 << 20 is 5,242,880 bytes.
    EXPECT_EQ(limits.archive.maxBytes, 5 << 20);
    EXPECT_EQ(limits.page.maxBytes, HttpLimits{}.page.maxBytes);
    EXPECT_EQ(limits.connectTimeoutMs, HttpLimits{}.connectTimeoutMs);
}

}  // namespace
}  // namespace lumora
