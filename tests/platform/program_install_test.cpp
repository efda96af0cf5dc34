/*
 * Tests downloading and installing a program. installProgram takes a fetch function, a URL, a
 * target path and a trusted key; it judges the downloaded bytes by their header and checks the
 * signature document found at the URL plus ".minisig" before replacing the target. Loopback
 * servers serve the program and its signature, and a temporary directory holds the target. Every
 * refused case checks that the old program's bytes, its permissions and the directory's names are
 * unchanged. The last tests read the update server's version and location documents through
 * checkForUpdate and installNamedProgram.
 */
#include "platform/program_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/gbk.h"
#include "core/update_documents.h"
#include "platform/executable_file.h"
#include "tests/platform/http_test_servers.h"
#include "tests/support/temporary_directory.h"
#include "tests/updater/write_protection.h"
#include "tools/demo-site/program_signer.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using http_fixture::LoopbackServer;
using http_fixture::RawServer;

// The smallest bytes each format accepts: a whole 64-bit ELF header, a DOS header that leads to a
// PE signature, a script's whole first line.
ByteData elfProgram(const std::string& payload = "new build") {
    // Seven leading bytes padded with zeros to 64, then the payload. The "ELF header cut" case
    // below keeps 63 bytes, one short.
    ByteData bytes(
        "\x7f"
        "ELF\x02\x01\x01",
        7);
    bytes.resize(64, '\0');
    return bytes + payload;
}

// machine: the first field of the file header after the signature (x86-64 unless given).
ByteData peProgram(const ByteData& machine = ByteData("\x64\x86", 2)) {
    // "MZ" is padded to 0x3C, and the four bytes there give 0x40, exactly where "PE\0\0" is
    // appended. The 2-byte machine field plus 18 zero bytes makes the 20-byte file header, which
    // ends at 0x40 + 4 + 20 = 88 bytes.
    ByteData bytes = "MZ";
    bytes.resize(0x3C, '\0');
    bytes += ByteData("\x40\x00\x00\x00", 4);  // the PE signature follows the DOS header
    bytes += ByteData("PE\0\0", 4);
    bytes += machine;
    bytes.resize(bytes.size() + 18, '\0');  // the rest of the file header
    return bytes + "windows build";
}

// Ends in a line break and names an absolute interpreter, the two points the script cases vary.
constexpr char kScript[] = "#!/bin/sh\nexit 0\n";
constexpr char kOldBuild[] = "#!/bin/sh\necho old build\n";

// Adapts the real httpFetch to the fetch function installProgram takes.
HttpResponse fetch(const ByteText& url) {
    return httpFetch(url);
}

// The maintainer's key in these tests, and the key the install trusts.
const demo::SigningKey& maintainerKey() {
    // Made on first use and kept for the whole run, so every server signs with the same key that
    // trusted() parses.
    static const demo::SigningKey key = demo::newSigningKey();
    return key;
}

std::optional<PublicKey> trusted() {
    return parsePublicKey(demo::publicKeyLine(maintainerKey()));
}

// A server with one route that answers with a status and a body, and beside it the body's
// signature by the maintainer's key or the document given.
std::unique_ptr<LoopbackServer> serving(int status, ByteData body,
                                        const std::string& type = "application/octet-stream",
                                        std::optional<ByteData> signature = std::nullopt) {
    // The route handlers copy status, body, type and signature because they run on the server's
    // threads after serving returns. status applies only to /program; the signature route always
    // answers with the default status.
    return std::make_unique<LoopbackServer>([=](httplib::Server& server) {
        server.Get("/program", [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        });
        server.Get("/program.minisig", [=](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                signature.value_or(demo::signatureDocument(maintainerKey(), body, "Lumora")),
                "text/plain");
        });
    });
}

class ProgramInstallTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    std::string native(const std::string& name) const { return dir.native(name); }
    void put(const std::string& name, const ByteData& bytes, fs::perms perms) {
        std::ofstream(native(name), std::ios::binary) << bytes;
        fs::permissions(native(name), perms);
    }
    ByteData contents(const std::string& name) const {
        std::ifstream in(native(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::perms perms(const std::string& name) const {
        return fs::status(native(name)).permissions();
    }
    // Every name in the directory: no temporary file or backup may stay behind.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            found.insert(entry.path().filename().string());
        return found;
    }

    fixture::TemporaryDirectory dir;
    // Declared after dir, so dir is constructed first and target can be taken from it.
    const ByteText target = dir.at("Lumora");
};

TEST_F(ProgramInstallTest, ProgramFormatsNeedAWholeHeader) {
    ByteData elf32(
        "\x7f"
        "ELF\x01\x01\x01",
        7);
    // A 32-bit header is 52 bytes long, so this is a whole one.
    elf32.resize(52, '\0');
    ByteData peWithoutSignature = peProgram();
    // Overwrites the 'P' of the signature at 0x40.
    peWithoutSignature[0x40] = 'X';
    ByteData peSignatureOutside = "MZ";
    peSignatureOutside.resize(0x3C, '\0');
    // Points the signature at 0xF0 while the file is only 0x40 bytes long.
    peSignatureOutside += ByteData("\xF0\x00\x00\x00", 4);
    struct Case {
        const char* name;
        ByteData bytes;
        ProgramFormat format;
    };
    const Case cases[] = {
        {"64-bit ELF", elfProgram(""), ProgramFormat::elf},
        {"32-bit ELF", elf32, ProgramFormat::elf},
        {"ELF header cut", elfProgram("").substr(0, 63), ProgramFormat::none},
        {"ELF magic alone",
         "\x7f"
         "ELF",
         ProgramFormat::none},
        {"ELF of no class",
         ByteData("\x7f"
                  "ELF\x03\x01\x01",
                  7) +
             ByteData(60, '\0'),
         ProgramFormat::none},
        {"PE", peProgram(), ProgramFormat::pe},
        {"PE for 32-bit x86", peProgram(ByteData("\x4c\x01", 2)), ProgramFormat::peOtherMachine},
        {"PE for ARM64", peProgram(ByteData("\x64\xaa", 2)), ProgramFormat::peOtherMachine},
        {"PE file header cut", peProgram().substr(0, 0x40 + 4 + 19), ProgramFormat::none},
        {"MZ without PE signature", peWithoutSignature, ProgramFormat::none},
        {"PE signature beyond the end", peSignatureOutside, ProgramFormat::none},
        {"script", kScript, ProgramFormat::script},
        {"script with a blank", "#! /usr/bin/env sh\n", ProgramFormat::script},
        {"script without a line end", "#!/bin/sh", ProgramFormat::none},
        {"script with a relative interpreter", "#!sh\nexit 0\n", ProgramFormat::none},
        {"script line too long", "#!/" + std::string(300, 'x') + "\n", ProgramFormat::none},
        {"error page", "<html><body>404 Not Found</body></html>", ProgramFormat::none},
        {"nothing", "", ProgramFormat::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programFormat(c.bytes), c.format) << c.name;

    // These expectations hold only where ELF programs run; this file has no Windows branch.
    EXPECT_TRUE(runsHere(ProgramFormat::elf));
    EXPECT_TRUE(runsHere(ProgramFormat::script));
    EXPECT_FALSE(runsHere(ProgramFormat::pe));
    EXPECT_FALSE(runsHere(ProgramFormat::peOtherMachine));
    EXPECT_FALSE(runsHere(ProgramFormat::none));
}

TEST_F(ProgramInstallTest, ReplacesTheProgramWholeAndExecutable) {
    const ByteData program = elfProgram(http_fixture::kLargeBody());
    const auto server = serving(200, program);
    ASSERT_TRUE(server->running());
    // The old program's permissions stay, with execute wherever reading is allowed.
    put("Lumora", kOldBuild,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(installProgram(fetch, server->url("/program"), target, trusted()),
              InstallResult::installed);
    EXPECT_EQ(contents("Lumora"), program);
    EXPECT_EQ(perms("Lumora"), fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec);
    // No temporary file or backup is left beside the program.
    EXPECT_EQ(names(), std::set<std::string>{"Lumora"});

    // A first install makes a program everybody may start; a script serves as well.
    const auto scriptServer = serving(200, kScript);
    const ByteText updater = dir.at("Lumora-更新");
    EXPECT_EQ(installProgram(fetch, scriptServer->url("/program"), updater, trusted()),
              InstallResult::installed);
    EXPECT_EQ(contents("Lumora-更新"), kScript);
    // With no old program to copy from, the new file gets owner all plus read and execute for
    // group and others.
    EXPECT_EQ(perms("Lumora-更新"), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    EXPECT_EQ(names(), (std::set<std::string>{"Lumora", "Lumora-更新"}));
}

TEST_F(ProgramInstallTest, AStaleBackupIsReplacedAndRemoved) {
    const auto server = serving(200, elfProgram());
    put("Lumora", kOldBuild, fs::perms::owner_all);
    put("Lumora.old", "an older backup", fs::perms::owner_all);
    EXPECT_EQ(installProgram(fetch, server->url("/program"), target, trusted()),
              InstallResult::installed);
    EXPECT_EQ(contents("Lumora"), elfProgram());
    // The stale backup was overwritten during the install and then removed.
    EXPECT_EQ(names(), std::set<std::string>{"Lumora"});
}

TEST_F(ProgramInstallTest, AFailedDownloadLeavesTheOldProgramAlone) {
    // Answers that are not a whole program: the server and how the answer must be judged.
    const std::string cutOff = http_fixture::headWithLength(1000) + elfProgram().substr(0, 400);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<LoopbackServer>()> server;  // null: the raw answer below
        std::string raw;
        InstallResult expected;
    };
    // downloadFailed covers the transport and the status. notAProgram covers a whole answer whose
    // bytes this system would not start.
    const Case cases[] = {
        {"empty body", [] { return serving(200, ""); }, "", InstallResult::downloadFailed},
        {"error status with a program", [] { return serving(500, elfProgram()); }, "",
         InstallResult::downloadFailed},
        {"broken-off transfer", nullptr, cutOff, InstallResult::downloadFailed},
        {"error page with a success status",
         [] { return serving(200, "<html><body>Not Found</body></html>", "text/html"); }, "",
         InstallResult::notAProgram},
        {"a header and nothing else",
         [] {
             return serving(200,
                            "\x7f"
                            "ELF\x02\x01\x01");
         },
         "", InstallResult::notAProgram},
        {"another platform's program", [] { return serving(200, peProgram()); }, "",
         InstallResult::notAProgram},
    };
    // The old program is put back before each case, so every case starts from the same state.
    for (const auto& c : cases) {
        put("Lumora", kOldBuild, fs::perms::owner_all);
        std::unique_ptr<LoopbackServer> server;
        std::unique_ptr<RawServer> raw;
        ByteText url;
        if (c.server) {
            server = c.server();
            url = server->url("/program");
        } else {
            raw = std::make_unique<RawServer>(c.raw, RawServer::Then::Close);
            url = raw->url();
        }
        EXPECT_EQ(installProgram(fetch, url, target, trusted()), c.expected) << c.name;
        EXPECT_EQ(contents("Lumora"), kOldBuild) << c.name;
        EXPECT_EQ(perms("Lumora"), fs::perms::owner_all) << c.name;
        EXPECT_EQ(names(), std::set<std::string>{"Lumora"}) << c.name;
    }
    // An empty URL fails as a download, before anything is written.
    EXPECT_EQ(installProgram(fetch, ByteText(), target, trusted()), InstallResult::downloadFailed);
    EXPECT_EQ(contents("Lumora"), kOldBuild);
}

TEST_F(ProgramInstallTest, OnlyTheTrustedKeysSignatureOfTheseBytesInstalls) {
    const ByteData program = elfProgram(http_fixture::kLargeBody());
    const std::string good = demo::signatureDocument(maintainerKey(), program, "Lumora");
    std::string alteredComment = good;
    // "file:Lumora" is 11 characters, replaced by "file:Lumorb". The mismatch expected shows that
    // the comment line is covered by the check.
    alteredComment.replace(alteredComment.find("file:Lumora"), 11, "file:Lumorb");
    struct Case {
        const char* name;
        int signatureStatus;
        ByteData signature;
        std::optional<PublicKey> key;
        InstallResult expected;
    };
    const Case cases[] = {
        {"no signature", 404, "<html>404</html>", trusted(), InstallResult::signatureMissing},
        {"empty signature", 200, "", trusted(), InstallResult::signatureMissing},
        {"another key", 200, demo::signatureDocument(demo::newSigningKey(), program, "Lumora"),
         trusted(), InstallResult::signedByOtherKey},
        {"other bytes", 200, demo::signatureDocument(maintainerKey(), program + "x", "Lumora"),
         trusted(), InstallResult::signatureMismatch},
        {"altered trusted comment", 200, alteredComment, trusted(),
         InstallResult::signatureMismatch},
        {"cut document", 200, good.substr(0, good.size() / 2), trusted(),
         InstallResult::badSignatureDocument},
        {"an error page", 200, "<html><body>Not Found</body></html>", trusted(),
         InstallResult::badSignatureDocument},
        {"no trusted key", 200, good, std::nullopt, InstallResult::noTrustedKey},
    };
    for (const auto& c : cases) {
        put("Lumora", kOldBuild, fs::perms::owner_all);
        // The routes capture c by reference. The server is destroyed at the end of each iteration,
        // before c moves to the next case.
        const LoopbackServer server([&](httplib::Server& routes) {
            routes.Get("/program", [&](const httplib::Request&, httplib::Response& res) {
                res.set_content(program, "application/octet-stream");
            });
            routes.Get("/program.minisig", [&](const httplib::Request&, httplib::Response& res) {
                res.status = c.signatureStatus;
                res.set_content(c.signature, "text/plain");
            });
        });
        EXPECT_EQ(installProgram(fetch, server.url("/program"), target, c.key), c.expected)
            << c.name;
        // Every result in the table must count as a signature refusal.
        EXPECT_TRUE(signatureRefused(c.expected)) << c.name;
        EXPECT_EQ(contents("Lumora"), kOldBuild) << c.name;
        EXPECT_EQ(perms("Lumora"), fs::perms::owner_all) << c.name;
        EXPECT_EQ(names(), std::set<std::string>{"Lumora"}) << c.name;
    }

    // The good document, with the line ends a Windows editor leaves, installs.
    std::string windowsLines;
    // Turns each LF into CRLF, so the document must be read regardless of line ends.
    for (char ch : good)
        windowsLines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const auto server = serving(200, program, "application/octet-stream", windowsLines);
    EXPECT_EQ(installProgram(fetch, server->url("/program"), target, trusted()),
              InstallResult::installed);
    EXPECT_EQ(contents("Lumora"), program);
    EXPECT_EQ(signatureUrl(ByteText("https://example.org/files/Lumora")),
              ByteText("https://example.org/files/Lumora.minisig"));
}

TEST_F(ProgramInstallTest, AnUnwritableTargetLeavesTheOldProgramAlone) {
    const auto server = serving(200, elfProgram());
    put("Lumora", kOldBuild, fs::perms::owner_all);
    {
        // Where the directory cannot be protected, the test is skipped instead of passing falsely.
        fixture::WriteProtection protection(dir.path());
        if (!protection.holds())
            GTEST_SKIP() << "the directory stays writable here";
        EXPECT_EQ(installProgram(fetch, server->url("/program"), target, trusted()),
                  InstallResult::cannotWrite);
    }
    EXPECT_EQ(contents("Lumora"), kOldBuild);
    EXPECT_EQ(perms("Lumora"), fs::perms::owner_all);
    EXPECT_EQ(names(), std::set<std::string>{"Lumora"});

    // A directory in the program's place, and a path that names no file, are no targets either.
    fs::create_directory(native("dir"));
    // A directory is refused as a target and left empty.
    EXPECT_EQ(installProgram(fetch, server->url("/program"), dir.at("dir"), trusted()),
              InstallResult::cannotWrite);
    EXPECT_TRUE(fs::is_empty(native("dir")));
    EXPECT_EQ(installProgram(fetch, server->url("/program"), dir.at("a|b"), trusted()),
              InstallResult::cannotWrite);
    EXPECT_EQ(names(), (std::set<std::string>{"Lumora", "dir"}));
}

// The update server's documents as a hand-written file would hold them.
class UpdateDocumentsServer {
public:
    // this is captured so the location route can call origin() when a request arrives, once the
    // server's port is known.
    UpdateDocumentsServer(ByteData version, int locationStatus, std::string location)
        : server_([=, this](httplib::Server& server) {
              server.Get("/shelfnote/banben", [=](const httplib::Request&, httplib::Response& res) {
                  res.set_content(version, "text/plain");
              });
              server.Get(
                  "/shelfnote/gengxin", [=, this](const httplib::Request&, httplib::Response& res) {
                      res.status = locationStatus;
                      // The body is around + origin + "/program" + around. With around " \t\r\n"
                      // the URL has blanks on both sides that must be trimmed.
                      res.set_content(location + origin() + "/program" + location, "text/plain");
                  });
              server.Get("/program", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(elfProgram(), "application/octet-stream");
              });
              server.Get("/program.minisig", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(demo::signatureDocument(maintainerKey(), elfProgram(), "Lumora"),
                                  "text/plain");
              });
          }) {}

    std::string origin() const { return server_.url("").str(); }
    SiteProfile profile() const {
        return SiteProfile(siteHostsAt(origin().substr(std::string("http://").size())));
    }

private:
    LoopbackServer server_;
};

TEST_F(ProgramInstallTest, DocumentsAreReadAsTrimmedTextsOfASuccessfulAnswer) {
    struct Case {
        const char* name;
        ByteData version;
        int locationStatus;
        std::string around;  // written before and after the location's URL
        ByteText expectedVersion;
        InstallResult expected;
    };
    const Case cases[] = {
        {"plain", "1191", 200, "", ByteText("1191"), InstallResult::installed},
        {"line breaks and blanks", " 1191\r\n", 200, " \t\r\n", ByteText("1191"),
         InstallResult::installed},
        {"zero byte", ByteData("1191\0junk", 9), 200, "", ByteText("1191"),
         InstallResult::installed},
        {"error status", "1191", 404, "", ByteText("1191"), InstallResult::downloadFailed},
    };
    for (const auto& c : cases) {
        const UpdateDocumentsServer server(c.version, c.locationStatus, c.around);
        EXPECT_EQ(checkForUpdate(fetch, server.profile()), c.expectedVersion) << c.name;
        // Removed before each install, so the existence check reflects this case only.
        std::filesystem::remove(native("Lumora"));
        EXPECT_EQ(installNamedProgram(fetch, batchDocumentUrl(server.profile()), target, trusted()),
                  c.expected)
            << c.name;
        EXPECT_EQ(fs::exists(native("Lumora")), c.expected == InstallResult::installed) << c.name;
    }

    // Nobody answers: no version (which offers no update) and nothing installed.
    const http_fixture::RefusingPort refusing;
    const SiteProfile nowhere(siteHostsAt("127.0.0.1:" + std::to_string(refusing.port())));
    EXPECT_EQ(checkForUpdate(fetch, nowhere), ByteText());
    // An empty version offers no update.
    EXPECT_FALSE(updateOffered(ByteText(kOwnVersion), checkForUpdate(fetch, nowhere)));
    EXPECT_EQ(installNamedProgram(fetch, batchDocumentUrl(nowhere), target, trusted()),
              InstallResult::downloadFailed);
}

}  // namespace
}  // namespace lumora
