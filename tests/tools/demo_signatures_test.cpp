// The demo site signs the programs it offers as a maintainer does with minisign, and its switches
// serve the signatures the programs must refuse.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/http.h"
#include "platform/signature_check.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/temporary_directory.h"
#include "tools/demo-site/demo_site.h"
#include "tools/demo-site/program_signer.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a path that cannot be opened yields an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the text between the first and second newline, which in a minisign key file is the
// base64 key line after the untrusted comment. With no newline at all, npos + 1 wraps to 0 and the
// whole first line is returned.
std::string secondLine(const std::string& text) {
    const size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// A key pair made with `minisign -G -W`, which the site signs with.
class DemoSignaturesTest : public ::testing::Test {
protected:
    // The key is made with -W so it has no password and readSecretKeyFile can take it as it is.
    // Starting on port 0 must still give a positive result before the test runs.
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(fixture::runMinisign(
            {"-G", "-W", "-p", dir.native("site.pub"), "-s", dir.native("site.key")}));
        const auto key = demo::readSecretKeyFile(contents(dir.native("site.key")));
        ASSERT_TRUE(key.has_value());
        site.setSigningKey(*key);
        ASSERT_GT(site.start(0), 0);
        site.setBatchExecutable(program);
    }

    // Builds a full URL on the running site from a path such as demo::kBatchFilePath.
    ByteText url(const std::string& path) const {
        return ByteText("http://" + site.address() + path);
    }
    // Body of whatever the site currently serves as the batch program's signature, as chosen by
    // the last setServedSignature call.
    std::string signature() const {
        return httpFetch(url(std::string(demo::kBatchFilePath) + demo::kSignatureSuffix)).body;
    }
    // Dereferences the parse result unchecked, so site.pub must hold a valid key line.
    PublicKey key() const { return *parsePublicKey(secondLine(contents(dir.native("site.pub")))); }

    fixture::TemporaryDirectory dir;
    demo::DemoSite site;
    // The literal is split so that \x7f does not swallow the following E as another hex digit, and
    // the explicit length keeps the embedded NUL bytes that a plain C-string constructor would
    // stop at.
    const std::string program = std::string(
        "\x7f"
        "ELF\0\0 a demo build\n",
        18);
};

// The site's signature has to pass both the library's checkSignature and the external minisign
// tool.
TEST_F(DemoSignaturesTest, MinisignReadsTheSiteKeyAndChecksItsSignatures) {
    EXPECT_EQ(site.publicKeyLine(), secondLine(contents(dir.native("site.pub"))));
    const HttpResponse served = httpFetch(url(demo::kBatchFilePath));
    ASSERT_EQ(served.body, program);
    const std::string document = signature();
    EXPECT_EQ(checkSignature(program, document, key()), SignatureCheck::valid);
    // minisign -V looks for the signature in the file's name plus .minisig, so both files are
    // written side by side.
    std::ofstream(dir.native("Lumora"), std::ios::binary) << program;
    std::ofstream(dir.native("Lumora.minisig"), std::ios::binary) << document;
    EXPECT_TRUE(
        fixture::runMinisign({"-V", "-p", dir.native("site.pub"), "-m", dir.native("Lumora")}));
    // The check is real: minisign refuses the same signature for other bytes.
    std::ofstream(dir.native("Lumora"), std::ios::binary | std::ios::app) << "x";
    EXPECT_FALSE(
        fixture::runMinisign({"-V", "-p", dir.native("site.pub"), "-m", dir.native("Lumora")}));
}

TEST_F(DemoSignaturesTest, TheSwitchesServeWhatMustBeRefused) {
    // Each switch is paired with the verdict checkSignature must give for what it serves; the
    // failure message names the switch by its enum value.
    const std::pair<demo::ServedSignature, SignatureCheck> cases[] = {
        {demo::ServedSignature::otherKey, SignatureCheck::otherKey},
        {demo::ServedSignature::otherData, SignatureCheck::otherData},
        {demo::ServedSignature::malformed, SignatureCheck::malformed},
        {demo::ServedSignature::good, SignatureCheck::valid},
    };
    for (const auto& [served, expected] : cases) {
        site.setServedSignature(served);
        EXPECT_EQ(checkSignature(program, signature(), key()), expected)
            << static_cast<int>(served);
    }
    // Missing is checked apart from the table because it serves no body to check, only a 404
    // status.
    site.setServedSignature(demo::ServedSignature::missing);
    const HttpResponse missing =
        httpFetch(url(std::string(demo::kBatchFilePath) + demo::kSignatureSuffix));
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.succeeded());
}

// Switching on a program directory makes the site serve the program from there.
TEST_F(DemoSignaturesTest, AReleaseSignedBesideItsProgramIsServedAsItIs) {
    fixture::TemporaryDirectory programs;
    std::ofstream(programs.native("Lumora"), std::ios::binary) << program;
    site.setProgramDirectory(programs.path());
    // Signed by the site while the program stands alone ...
    EXPECT_EQ(checkSignature(program, signature(), key()), SignatureCheck::valid);
    // ... and the maintainer's own signature once it lies beside it.
    fixture::TemporaryDirectory other;
    // A second key pair that is not the site's, standing for a maintainer's release key.
    ASSERT_TRUE(fixture::runMinisign(
        {"-G", "-W", "-p", other.native("m.pub"), "-s", other.native("m.key")}));
    ASSERT_TRUE(fixture::runMinisign({"-S", "-s", other.native("m.key"), "-m",
                                      programs.native("Lumora"), "-t", "release 1191"}));
    // minisign -S writes Lumora.minisig next to the program, and from then on the site must serve
    // that file byte for byte instead of its own signature.
    EXPECT_EQ(signature(), contents(programs.native("Lumora.minisig")));
    EXPECT_EQ(checkSignature(program, signature(),
                             *parsePublicKey(secondLine(contents(other.native("m.pub"))))),
              SignatureCheck::valid);
    // A switch still replaces it.
    site.setServedSignature(demo::ServedSignature::missing);
    EXPECT_EQ(httpFetch(url(std::string(demo::kBatchFilePath) + demo::kSignatureSuffix)).status,
              404);
}

// Each rejected input is one way a key file can be incomplete or inconsistent: empty, a public key
// file, the first half, or a secret key whose halves disagree.
TEST(DemoSigningKeyTest, OnlyAWholeUnencryptedMinisignSecretKeyIsRead) {
    fixture::TemporaryDirectory dir;
    ASSERT_TRUE(
        fixture::runMinisign({"-G", "-W", "-p", dir.native("k.pub"), "-s", dir.native("k.key")}));
    const std::string text = contents(dir.native("k.key"));
    ASSERT_TRUE(demo::readSecretKeyFile(text).has_value());
    std::string otherHalf = text;
    const size_t line = otherHalf.find('\n') + 1;
    // Swapping between A and B always changes the character, whichever of the two it was.
    otherHalf[line + 140] = otherHalf[line + 140] == 'A' ? 'B' : 'A';  // inside the public half
    for (const std::string& bad : {std::string(), contents(dir.native("k.pub")),
                                   text.substr(0, text.size() / 2), otherHalf}) {
        EXPECT_FALSE(demo::readSecretKeyFile(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace lumora
