/*
 * Checks signature verification against real minisign output. A suite-wide fixture runs the
 * minisign tool once, making two key pairs and four signature documents in a temporary directory,
 * and every test reads them through static members. Small text helpers split a document into
 * lines, rejoin it, and alter one whole line, one raw character or one decoded base64 byte, so
 * each case differs from a genuine signature in one place. The tests expect parsePublicKey to
 * accept only a well-formed key line, and checkSignature to sort each altered document into a
 * single SignatureCheck outcome.
 */
#include "platform/signature_check.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/minisign_tool.h"
#include "tests/support/temporary_directory.h"

namespace lumora {
namespace {

// Returns only whether the minisign run succeeded; callers wrap it in ASSERT or EXPECT so that a
// failed key generation or signing shows up during setup.
bool minisign(const std::vector<std::string>& arguments) {
    return fixture::runMinisign(arguments);
}

// Reads the whole file in binary mode, so CR bytes and zero bytes survive; a file that fails to
// open yields an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits at each '\n' and keeps the text between. Anything after the last newline is dropped, so a
// document must end in '\n' for its last line to count, and an empty document gives no lines. A
// '\r' before a newline stays in its line.
std::vector<std::string> lines(const std::string& document) {
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t end; (end = document.find('\n', start)) != std::string::npos; start = end + 1)
        found.push_back(document.substr(start, end - start));
    return found;
}

// Puts '\n' after every line, the last included, so joined(lines(d)) gives back d when d ended in
// a newline.
std::string joined(const std::vector<std::string>& documentLines) {
    std::string document;
    for (const std::string& line : documentLines)
        document += line + "\n";
    return document;
}

// The document with one byte of the base64 line `line` (1: the signature line, 3: the global
// signature) changed by change.
std::string withDecodedByte(const std::string& document, size_t line, size_t index,
                            unsigned char change) {
    std::vector<std::string> parts = lines(document);
    // Base64 text is longer than the bytes it decodes to, so its length is room enough for the
    // decode.
    std::vector<unsigned char> bytes(parts[line].size());
    size_t length = 0;
    // Decodes with the standard alphabet and no characters ignored; length receives the decoded
    // size, and the EXPECT fails the case if the line is not valid base64.
    EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), parts[line].data(), parts[line].size(),
                                nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    // In a signature line the decoded bytes are two algorithm bytes, eight key id bytes, then the
    // 64-byte signature, so the index chooses which part a case alters; in the global-signature
    // line all 64 bytes are signature.
    bytes[index] ^= change;
    // sodium_base64_ENCODED_LEN counts a terminating zero, so this string is one byte longer than
    // the base64 text.
    std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), length,
                      sodium_base64_VARIANT_ORIGINAL);
    // Copying through c_str() stops at that terminating zero, so the line gets no stray '\0' that
    // would make the document malformed for a different reason.
    parts[line] = text.c_str();
    return joined(parts);
}

// Replaces one whole line and keeps the others; the result always ends in a newline.
std::string withLine(const std::string& document, size_t line, const std::string& text) {
    std::vector<std::string> parts = lines(document);
    parts[line] = text;
    return joined(parts);
}

// The document with the character at `index` of line `line` replaced by `c`.
std::string withLineByte(const std::string& document, size_t line, size_t index, char c) {
    std::vector<std::string> parts = lines(document);
    // Writes the raw character without re-encoding, so a line can hold bytes no base64 encoder
    // produces, such as 0xFF or '_'.
    parts[line][index] = c;
    return joined(parts);
}

// Two key pairs and signatures made with the minisign program: the maintainer's key signs a
// program hashed (minisign's default) and in the legacy way, a stranger's key signs it too.
class SignatureCheckTest : public ::testing::Test {
protected:
    // Runs once for the suite; the key files and signature strings made here must exist before any
    // test calls key() or checkSignature.
    static void SetUpTestSuite() {
        ASSERT_GE(sodium_init(), 0);
        // Made here and freed in TearDownTestSuite so that the directory and its files outlive
        // every test of the suite.
        dir = new fixture::TemporaryDirectory;
        ASSERT_FALSE(dir->path().empty());
        // A program's bytes with zero bytes and GBK text in them.
        data = std::string(
                   "\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10) +
               "\xd0\xa1\xcb\xb5 build 1191\n";
        // Written in binary so the zero bytes and GBK bytes land on disk exactly as in data, which
        // the tests pass to checkSignature as the signed content.
        std::ofstream(file("Lumora"), std::ios::binary) << data;
        // Signed on its own, giving the empty-content case its signature and the content-mismatch
        // case a valid signature over other content.
        std::ofstream(file("empty"), std::ios::binary);
        for (const char* key : {"maintainer", "stranger"}) {
            // -G makes a key pair; -W leaves the secret key without a password, so signing needs
            // no prompt.
            ASSERT_TRUE(minisign({"-G", "-W", "-p", file(key) + ".pub", "-s", file(key) + ".key"}));
        }
        // Signs one file with one key plus any extra options and returns the signature document's
        // text; a failed run is reported with the output name.
        const auto sign = [](std::vector<std::string> options, const char* key, const char* what,
                             const char* into) {
            std::vector<std::string> arguments = {"-S",       "-s", file(key) + ".key", "-m",
                                                  file(what), "-x", file(into)};
            arguments.insert(arguments.end(), options.begin(), options.end());
            EXPECT_TRUE(minisign(arguments)) << into;
            return contents(file(into));
        };
        // -t sets a non-ASCII trusted comment, which the commentAltered cases later change; -l
        // makes a legacy signature over the raw content rather than over its hash.
        hashed = sign({"-t", "版本 1191 of Lumora"}, "maintainer", "Lumora", "hashed.minisig");
        legacy = sign({"-l"}, "maintainer", "Lumora", "legacy.minisig");
        emptyFile = sign({}, "maintainer", "empty", "empty.minisig");
        stranger = sign({}, "stranger", "Lumora", "stranger.minisig");
    }
    static void TearDownTestSuite() { delete dir; }

    // Depends on dir, so it is usable only between SetUpTestSuite and TearDownTestSuite.
    static std::string file(const std::string& name) { return dir->native(name); }
    static std::optional<PublicKey> key(const char* name) {
        // The second line of a .pub file holds the base64 key; the first is minisign's untrusted
        // comment.
        return parsePublicKey(lines(contents(file(std::string(name) + ".pub")))[1]);
    }

    static inline fixture::TemporaryDirectory* dir = nullptr;
    // data is the signed content; the other four hold the signature documents read back from
    // minisign's output files.
    static inline std::string data, hashed, legacy, emptyFile, stranger;
};

TEST_F(SignatureCheckTest, PublicKeyLinesOfMinisign) {
    const std::string pub = contents(file("maintainer.pub"));
    const auto parsed = key("maintainer");
    ASSERT_TRUE(parsed.has_value());
    // Leading spaces and a CRLF ending are expected to be ignored, giving the same key as the bare
    // line.
    EXPECT_EQ(parsePublicKey("  " + lines(pub)[1] + "\r\n"), parsed);
    EXPECT_NE(key("stranger"), parsed);

    const std::string line = lines(pub)[1];
    // Each entry departs from a valid key line in one way and must be refused, never read as some
    // other key.
    const std::string notKeys[] = {
        "",
        pub,                                         // the whole file, comment and all
        line.substr(0, line.size() - 4),             // cut
        line + "AAAA",                               // longer
        "RX" + line.substr(2),                       // not "Ed"
        lines(contents(file("maintainer.key")))[1],  // the secret key's line
        line.substr(0, 20) + "*" + line.substr(21),
        // Bytes outside the base64 alphabet, those from 0x80 up included (a lenient decoder
        // reads them as '/'), and the URL-safe alphabet's own.
        line.substr(0, 20) + "\x80" + line.substr(21),
        line.substr(0, 20) + "\xFF" + line.substr(21),
        line.substr(0, 20) + "-" + line.substr(21),
        line.substr(0, 20) + "_" + line.substr(21),
        line.substr(0, 20) + " " + line.substr(21),
        line.substr(0, line.size() - 1) + "\xBD",
    };
    for (const std::string& text : notKeys)
        EXPECT_FALSE(parsePublicKey(text).has_value()) << text;
}

TEST_F(SignatureCheckTest, SignaturesMadeByMinisign) {
    const auto maintainer = key("maintainer");
    ASSERT_TRUE(maintainer.has_value());
    std::string flippedData = data;
    // Flips the low bit of a byte past the ten header bytes, changing the content by a single bit.
    flippedData[12] ^= 0x01;
    std::string windowsLines;
    // Turns each LF into CRLF, as in a signature file saved with Windows line ends.
    for (char c : hashed)
        windowsLines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::vector<std::string> hashedLines = lines(hashed);

    // Decoded offsets used below: 1 is the second algorithm byte ('D' in the hashed kind), 2 the
    // first key id byte, 10 + 17 a byte within the signature proper, and 63 the last byte of the
    // 64-byte global signature.
    struct Case {
        const char* name;
        std::string data;
        std::string document;
        SignatureCheck expected;
    };
    // Cases run from valid, through key or kind mismatch, content mismatch and trusted-comment
    // mismatch, to malformed documents. Turning a legacy 'Ed' into 'ED' makes the content, not the
    // kind, fail. A few blank lines after the document are accepted, while 20000 are refused; the
    // cut case keeps the first line, its newline and 29 characters.
    const Case cases[] = {
        {"hashed", data, hashed, SignatureCheck::valid},
        {"legacy", data, legacy, SignatureCheck::valid},
        {"empty file", "", emptyFile, SignatureCheck::valid},
        {"Windows line ends", data, windowsLines, SignatureCheck::valid},
        {"without the last line end", data, hashed.substr(0, hashed.size() - 1),
         SignatureCheck::valid},
        {"blank lines after it", data, hashed + "\n\n", SignatureCheck::valid},

        {"stranger's key", data, stranger, SignatureCheck::otherKey},
        {"wrong key id", data, withDecodedByte(hashed, 1, 2, 0x01), SignatureCheck::otherKey},
        {"unknown kind", data, withDecodedByte(hashed, 1, 1, 'D' ^ 'x'),
         SignatureCheck::unknownKind},

        {"flipped byte in the signature", data, withDecodedByte(hashed, 1, 10 + 17, 0x40),
         SignatureCheck::otherData},
        {"flipped byte in the legacy signature", data, withDecodedByte(legacy, 1, 10, 0x01),
         SignatureCheck::otherData},
        {"flipped byte in the data", flippedData, hashed, SignatureCheck::otherData},
        {"flipped byte in the data, legacy", flippedData, legacy, SignatureCheck::otherData},
        {"a byte more data", data + "\n", hashed, SignatureCheck::otherData},
        {"hashed signature of another file", data, emptyFile, SignatureCheck::otherData},
        {"legacy kind named hashed", data, withDecodedByte(legacy, 1, 1, 'd' ^ 'D'),
         SignatureCheck::otherData},

        {"flipped byte in the trusted comment", data,
         withLine(hashed, 2, "trusted comment: 版本 1191 of Lumorb"),
         SignatureCheck::commentAltered},
        {"trusted comment of the legacy signature", data, withLine(legacy, 2, hashedLines[2]),
         SignatureCheck::commentAltered},
        {"flipped byte in the global signature", data, withDecodedByte(hashed, 3, 63, 0x80),
         SignatureCheck::commentAltered},

        {"nothing", data, "", SignatureCheck::malformed},
        {"untrusted comment only", data, hashedLines[0] + "\n", SignatureCheck::malformed},
        {"cut in the signature line", data, hashed.substr(0, hashedLines[0].size() + 30),
         SignatureCheck::malformed},
        {"without the global signature", data,
         joined({hashedLines.begin(), hashedLines.begin() + 3}), SignatureCheck::malformed},
        {"global signature cut", data, hashed.substr(0, hashed.size() - 6),
         SignatureCheck::malformed},
        {"half of it", data, hashed.substr(0, hashed.size() / 2), SignatureCheck::malformed},
        {"no untrusted comment prefix", data, withLine(hashed, 0, "comment: x"),
         SignatureCheck::malformed},
        {"no trusted comment prefix", data, withLine(hashed, 2, "版本 1191 of Lumora"),
         SignatureCheck::malformed},
        {"a line of more", data, hashed + "more\n", SignatureCheck::malformed},
        {"a zero byte", data, std::string(hashed).insert(5, 1, '\0'), SignatureCheck::malformed},
        {"an error page", data, "<html><body>404 Not Found</body></html>\n",
         SignatureCheck::malformed},
        {"huge", data, hashed + std::string(20000, '\n'), SignatureCheck::malformed},
        // Signature text outside the base64 alphabet: refused, never read as some other byte.
        {"byte 0xFF in the signature", data, withLineByte(hashed, 1, 30, '\xFF'),
         SignatureCheck::malformed},
        {"byte 0x80 in the key id", data, withLineByte(hashed, 1, 4, '\x80'),
         SignatureCheck::malformed},
        {"byte 0xC0 in the global signature", data, withLineByte(hashed, 3, 40, '\xC0'),
         SignatureCheck::malformed},
        {"URL-safe '_' in the signature", data, withLineByte(hashed, 1, 30, '_'),
         SignatureCheck::malformed},
        {"padding inside the signature", data, withLineByte(hashed, 1, 30, '='),
         SignatureCheck::malformed},
    };
    // Each case is checked against the maintainer's key, with c.data as the content the document
    // claims to sign.
    for (const auto& c : cases)
        EXPECT_EQ(checkSignature(c.data, c.document, *maintainer), c.expected) << c.name;

    // The stranger's own signature holds for the stranger's key, and the maintainer's does not.
    EXPECT_EQ(checkSignature(data, stranger, *key("stranger")), SignatureCheck::valid);
    // A genuine maintainer signature checked with the stranger's key is expected to report
    // otherKey rather than otherData.
    EXPECT_EQ(checkSignature(data, hashed, *key("stranger")), SignatureCheck::otherKey);
}

}  // namespace
}  // namespace lumora
