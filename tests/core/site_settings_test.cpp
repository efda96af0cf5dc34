/*
 * Checks that site settings are read from INI-style text over a set of default hosts. A hosts key
 * sets the catalogue, text and download hosts, and a cover or update key replaces its own host. A
 * byte order mark, mixed line endings and comments are accepted. Any fault returns every default
 * together with an error that names the line. Also checks host validation and the message built
 * from a file name and that error.
 */
#include "core/site_settings.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// Every test parses against these hosts; when no value is given, a parse keeps 4 transfers, 3
// tries, no pause and a 1024 MB archive limit.
const SiteHosts kDefaults = siteHostsAt("127.0.0.1:8936");

TEST(SiteSettings, HostsForAllAndEachWinsOverThem) {
    // The parser must accept all of this text: a leading UTF-8 byte order mark, CRLF and LF
    // endings, spaces around '=' or none, a ';' comment after a value, and a section name in
    // either case ([Network]).
    const SiteSettings settings = parseSiteSettings(
        "\xEF\xBB\xBF; the real site\n"
        "[site]\r\n"
        "hosts = books.example.com\r\n"
        "Cover = https://img.example.com:8443   ; pictures over TLS\r\n"
        "update=http://up.example.com\n"
        "\n"
        "[Network]\n"
        "transfers = 8\n"
        "tries=5\n"
        "pause_ms = 250\n"
        "archive_limit_mb = 2048\n"
        "low_speed_bytes = 2048\n"
        "low_speed_seconds = 10\n",
        kDefaults);
    ASSERT_FALSE(settings.error) << settings.error->what;
    EXPECT_EQ(settings.hosts.catalogue, "books.example.com");
    EXPECT_EQ(settings.hosts.text, "books.example.com");
    EXPECT_EQ(settings.hosts.download, "books.example.com");
    EXPECT_EQ(settings.hosts.cover, "https://img.example.com:8443");
    EXPECT_EQ(settings.hosts.update, "up.example.com");
    EXPECT_EQ(settings.network.transfers, 8);
    EXPECT_EQ(settings.network.tries, 5);
    EXPECT_EQ(settings.network.pauseMs, 250);
    EXPECT_EQ(settings.network.archiveLimitMb, 2048);
    EXPECT_EQ(settings.network.lowSpeedBytes, 2048);
    EXPECT_EQ(settings.network.lowSpeedSeconds, 10);

    // The https host reaches the URLs and the markers that embed the cover base.
    const SiteProfile profile(settings.hosts);
    EXPECT_EQ(profile.coverBase(), ByteText("https://img.example.com:8443/dianzishu/UploadPic/"));
    EXPECT_EQ(profile.markers().pictureHead,
              ByteText(".html\"><img src=\"https://img.example.com:8443/dianzishu/UploadPic/"));
    EXPECT_EQ(profile.catalogueBase(), ByteText("http://books.example.com"));
}

TEST(SiteSettings, EmptyTextKeepsEveryDefault) {
    // Empty text, blank lines, comment lines starting with ';' or '#', and empty sections all
    // change nothing and raise no error.
    for (const char* text : {"", "\n\n", "; nothing\n# set\n", "[site]\n[network]\n"}) {
        const SiteSettings settings = parseSiteSettings(text, kDefaults);
        EXPECT_FALSE(settings.error) << text;
        EXPECT_EQ(settings.hosts.catalogue, "127.0.0.1:8936");
        EXPECT_EQ(settings.hosts.update, "127.0.0.1:8936");
        EXPECT_EQ(settings.network.transfers, 4);
        EXPECT_EQ(settings.network.tries, 3);
        EXPECT_EQ(settings.network.pauseMs, 0);
        EXPECT_EQ(settings.network.archiveLimitMb, 1024);
    }
}

TEST(SiteSettings, AnyFaultGivesTheDefaultsWithItsLine) {
    struct Case {
        const char* text;
        int line;
        const char* mentions;
    };
    const Case cases[] = {
        {"[site]\nhosts = a.example\n[proxy]\n", 3, "[proxy]"},
        {"[site]\nhost = a.example\n", 2, "host"},
        {"[network]\nspeed = 3\n", 2, "speed"},
        {"hosts = a.example\n", 1, "hosts"},
        {"[site]\njust words\n", 2, "just words"},
        {"[site\n", 1, "[site"},
        {"[site]\nhosts = a.example/books\n", 2, "a.example/books"},
        {"[site]\nhosts = ftp://a.example\n", 2, "ftp://a.example"},
        {"[site]\nhosts = a.example:0\n", 2, "a.example:0"},
        {"[site]\nhosts = a.example:65536\n", 2, "65536"},
        {"[site]\nhosts = a.example:\n", 2, "hosts"},
        {"[site]\nhosts =\n", 2, "hosts"},
        {"[site]\nhosts = a b\n", 2, "a b"},
        {"[site]\nhosts = https://\n", 2, "https://"},
        {"[network]\ntransfers = 0\n", 2, "1 到 64"},
        {"[network]\ntransfers = 65\n", 2, "65"},
        {"[network]\ntries = 11\n", 2, "1 到 10"},
        {"[network]\ntries = 2.5\n", 2, "2.5"},
        {"[network]\npause_ms = -1\n", 2, "pause_ms"},
        {"[network]\narchive_limit_mb = 1048577\n", 2, "1048576"},
        {"[network]\narchive_limit_mb = 0\n", 2, "archive_limit_mb"},
        {"[network]\nlow_speed_bytes = 0\n", 2, "low_speed_bytes"},
        {"[network]\nlow_speed_seconds = 3601\n", 2, "1 到 3600"},
        {"[site]\nhosts = a.example\n\xB2\xE2\n", 0, "UTF-8"},
    };
    for (const Case& c : cases) {
        const SiteSettings settings = parseSiteSettings(c.text, kDefaults);
        ASSERT_TRUE(settings.error) << c.text;
        EXPECT_EQ(settings.error->line, c.line) << c.text;
        EXPECT_NE(settings.error->what.find(c.mentions), std::string::npos)
            << c.text << " -> " << settings.error->what;
        // Nothing from a faulty text is applied, not even valid lines before the fault.
        EXPECT_EQ(settings.hosts.catalogue, "127.0.0.1:8936") << c.text;
        EXPECT_EQ(settings.network.transfers, 4) << c.text;
    }
}

// A bare name, name:port, http or https in any case, an IPv4 address and a bracketed IPv6 address
// are accepted. A path or trailing slash, a non-numeric port, a missing host, user info, a bad
// bracket, a leading hyphen and an underscore are rejected.
TEST(SiteSettings, HostValueForms) {
    for (const char* good : {"a.example", "a.example:8080", "http://a.example",
                             "HTTPS://a.example:443", "127.0.0.1:1", "[::1]:8936", "[::1]"})
        EXPECT_TRUE(validHostValue(good)) << good;
    for (const char* bad : {"", "a.example/", "http://a.example/x", "a.example:http", ":80",
                            "user@a.example", "[::1", "[zz]:1", "-a.example", "a_b.example"})
        EXPECT_FALSE(validHostValue(bad)) << bad;
}

TEST(SiteSettings, MessageNamesFileLineAndFault) {
    EXPECT_EQ(settingsErrorMessage("/etc/lumora/site.ini", {3, "未知的节 [proxy]"}),
              "站点设置有误（/etc/lumora/site.ini 第3行）：未知的节 [proxy]。本次使用默认设置。");
    EXPECT_EQ(settingsErrorMessage("site.ini", {0, "无法读取"}),
              "站点设置有误（site.ini）：无法读取。本次使用默认设置。");
}

}  // namespace
}  // namespace lumora
