/*
 * Checks the update-document helpers: the URLs each document has on a site profile's update host,
 * whether a served version is newer than this build's, how fetched document text is trimmed, and
 * which values of the automation setting are accepted.
 */
#include "core/update_documents.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora {
namespace {

// Only the update host is changed, so all three URLs must follow it rather than the address given
// to siteHostsAt.
TEST(UpdateDocumentsTest, DocumentsLieOnTheUpdateServer) {
    SiteHosts hosts = siteHostsAt("127.0.0.1:1");
    hosts.update = "updates.example:8080";
    const SiteProfile profile(hosts);
    EXPECT_EQ(versionDocumentUrl(profile),
              ByteText("http://updates.example:8080/shelfnote/banben"));
    EXPECT_EQ(updaterDocumentUrl(profile),
              ByteText("http://updates.example:8080/shelfnote/gengxincx"));
    EXPECT_EQ(batchDocumentUrl(profile), ByteText("http://updates.example:8080/shelfnote/gengxin"));
}

TEST(UpdateDocumentsTest, OnlyANewerVersionOffersAnUpdate) {
    struct Case {
        const char* newest;
        bool offered;
    };
    const Case cases[] = {
        {"1191", true},    {"1190.5", true},         {"2000\r\n", true}, {" 1191", true},
        {"1190", false},   {"1190.00000005", false}, {"1189", false},    {"", false},
        {"<html>", false}, {"-1191", false},         {"0", false},
    };
    // The build's own number is 1190, so "1190.00000005" must count as not newer, while
    // surrounding blanks still allow a newer number.
    for (const auto& c : cases)
        EXPECT_EQ(updateOffered(ByteText(kOwnVersion), ByteText(c.newest)), c.offered) << c.newest;
    EXPECT_EQ(versionNumber(ByteText(kOwnVersion)), 1190);
}

TEST(UpdateDocumentsTest, DocumentTextsLoseTheBlanksAroundThem) {
    struct Case {
        std::string document;
        const char* text;
    };
    // A NUL byte ends the text: the 16-byte case keeps only what comes before it.
    const Case cases[] = {
        {"http://h/p", "http://h/p"},
        {"http://h/p\n", "http://h/p"},
        {" \t\r\nhttp://h/p \r\n\r\n", "http://h/p"},
        {std::string("http://h/p\0\nrest", 16), "http://h/p"},
        {"http://h/a b", "http://h/a b"},  // only the edges
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentText(c.document), ByteText(c.text)) << c.document;
    // A GBK character at either edge stays whole: no byte of one is a blank.
    const std::string gbkEdges = "\xb8\xfc\xd0\xc2 \r\n";
    EXPECT_EQ(documentText(gbkEdges), ByteText("\xb8\xfc\xd0\xc2"));
}

TEST(UpdateDocumentsTest, TheAutomationSeamAcceptsOnlyItsOwnForms) {
    // A null value means the setting is absent.
    EXPECT_FALSE(parseUpdateAutomation(nullptr));
    const auto plain = parseUpdateAutomation("update");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->siteAddress, "");
    const auto local = parseUpdateAutomation("update@127.0.0.1:8936");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->siteAddress, "127.0.0.1:8936");
    for (const char* refused :
         {"", "1", "UPDATE", "update ", "update@", "update@127.0.0.1",
          "update@127.0.0.1:", "update@127.0.0.1:0", "update@127.0.0.1:65536",
          "update@127.0.0.1:-5", "update@127.0.0.1:08936", "update@127.0.0.1:89x",
          "update@10.0.0.1:8936", "update@example.com:80", "update@127.0.0.1:80/path"})
        EXPECT_FALSE(parseUpdateAutomation(refused)) << refused;
}

}  // namespace
}  // namespace lumora
