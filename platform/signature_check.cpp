/*
 * Checks a detached signature document in minisign's four-line layout against a public key, either
 * one parsed from a key line or the one in the build configuration. parseDocument splits the text
 * into lines and decodes the two base64 lines strictly into fixed-size fields. checkSignature then
 * tests algorithm, key id, data signature and global signature in that order, returning the first
 * failure it meets.
 */
#include "platform/signature_check.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lumora_build_config.h"

namespace lumora {

namespace {

// The signature line decodes to algorithm, key id and signature in that order, 2 + 8 + 64 = 74
// bytes, which standard base64 writes as 100 characters ending in one '='.
constexpr size_t kAlgorithmBytes = 2;
constexpr size_t kKeyIdBytes = 8;
constexpr size_t kSignatureBytes = crypto_sign_BYTES;  // 64
// minisign's own limits are 1024 bytes for the untrusted comment and 8192 for the trusted one;
// a longer document is none of its making.
constexpr size_t kDocumentLimit = 16384;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The static is set on the first call only, so a failed initialisation gives the same answer to
// every later call.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Whether the text holds only the standard base64 alphabet, padding at its end at most. libsodium's
// decoder reads every byte from 0x80 up as '/', so such text is refused here, as minisign does.
bool strictBase64(std::string_view text) {
    // Padding is the run of '=' at the end: "QUJD==" has 2, "a===" has 3 and is refused; an '='
    // elsewhere fails the alphabet test below.
    const size_t padding = text.size() - std::min(text.size(), text.find_last_not_of('=') + 1);
    if (padding > 2)
        return false;
    return std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/';
    });
}

// Exactly `size` bytes from standard base64 with its padding; nothing else on the line.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, size_t size) {
    if (!strictBase64(text))
        return std::nullopt;
    // One spare byte lets a text of size + 1 bytes decode fully, so the length test refuses it; a
    // longer text overruns the buffer and sodium returns an error.
    std::vector<unsigned char> bytes(size + 1);  // room for one more shows a longer text
    size_t length = 0;
    const char* end = nullptr;
    // A null ignore set allows no whitespace, and the end check requires the decoder to have
    // consumed the whole line rather than stopping early.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The document's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> linesOf(std::string_view document) {
    std::vector<std::string_view> lines;
    while (!document.empty()) {
        // A final "\n" adds no empty line because the loop ends once the text is used up: "a\nb\n"
        // gives two lines, "a\n\nb" three.
        const size_t end = document.find('\n');
        std::string_view line = document.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        document.remove_prefix(end + 1);
    }
    return lines;
}

struct SignatureDocument {
    std::array<unsigned char, kAlgorithmBytes> algorithm{};
    std::array<unsigned char, kKeyIdBytes> keyId{};
    std::array<unsigned char, kSignatureBytes> signature{};
    std::string trustedComment;
    std::array<unsigned char, kSignatureBytes> globalSignature{};
};

std::optional<SignatureDocument> parseDocument(std::string_view document) {
    if (document.size() > kDocumentLimit || document.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::vector<std::string_view> lines = linesOf(document);
    // Four lines; blank lines may follow, as an editor leaves them.
    if (lines.size() < 4 || !std::all_of(lines.begin() + 4, lines.end(),
                                         [](std::string_view l) { return trimmed(l).empty(); })) {
        return std::nullopt;
    }
    if (!lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return std::nullopt;
    const auto signature = decodeBase64(lines[1], kAlgorithmBytes + kKeyIdBytes + kSignatureBytes);
    const auto global = decodeBase64(lines[3], kSignatureBytes);
    if (!signature || !global)
        return std::nullopt;

    SignatureDocument parsed;
    auto at = signature->begin();
    std::copy_n(at, kAlgorithmBytes, parsed.algorithm.begin());
    std::copy_n(at + kAlgorithmBytes, kKeyIdBytes, parsed.keyId.begin());
    std::copy_n(at + kAlgorithmBytes + kKeyIdBytes, kSignatureBytes, parsed.signature.begin());
    // The trusted comment is kept exactly as written after its prefix, spaces included, because
    // the global signature covers those bytes.
    parsed.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(global->begin(), kSignatureBytes, parsed.globalSignature.begin());
    return parsed;
}

bool verified(const std::array<unsigned char, kSignatureBytes>& signature,
              const unsigned char* message, size_t length, const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

}  // namespace

std::optional<PublicKey> parsePublicKey(std::string_view keyLine) {
    if (!sodiumReady())
        return std::nullopt;
    // A key line decodes to 2 + 8 + 32 = 42 bytes, 56 base64 characters without padding, and only
    // the 'Ed' algorithm is accepted for a key.
    const auto bytes = decodeBase64(trimmed(keyLine), kAlgorithmBytes + kKeyIdBytes + 32);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::nullopt;
    PublicKey key;
    std::copy_n(bytes->begin() + kAlgorithmBytes, kKeyIdBytes, key.keyId.begin());
    std::copy_n(bytes->begin() + kAlgorithmBytes + kKeyIdBytes, key.key.size(), key.key.begin());
    return key;
}

std::optional<PublicKey> buildPublicKey() {
    return parsePublicKey(build::kUpdatePublicKey);
}

SignatureCheck checkSignature(std::string_view data, std::string_view document,
                              const PublicKey& trusted) {
    if (!sodiumReady())
        return SignatureCheck::malformed;
    const auto parsed = parseDocument(document);
    if (!parsed)
        return SignatureCheck::malformed;
    // 'ED' signs an unkeyed 64-byte BLAKE2b hash of the data and 'Ed' signs the data itself; any
    // other pair is reported before the key id is compared.
    const bool prehashed = parsed->algorithm[0] == 'E' && parsed->algorithm[1] == 'D';
    const bool plain = parsed->algorithm[0] == 'E' && parsed->algorithm[1] == 'd';
    if (!prehashed && !plain)
        return SignatureCheck::unknownKind;
    // A different key id means another key made the document, so no signature is tested.
    if (parsed->keyId != trusted.keyId)
        return SignatureCheck::otherKey;

    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
        if (!verified(parsed->signature, hash.data(), hash.size(), trusted))
            return SignatureCheck::otherData;
    } else if (!verified(parsed->signature, bytes, data.size(), trusted)) {
        return SignatureCheck::otherData;
    }

    // The global signature binds the trusted comment to the data's signature.
    std::string signedComment(reinterpret_cast<const char*>(parsed->signature.data()),
                              parsed->signature.size());
    // The global signature's message is the 64 signature bytes followed by the trusted comment, so
    // altering the comment fails here even when the data signature holds.
    signedComment += parsed->trustedComment;
    if (!verified(parsed->globalSignature,
                  reinterpret_cast<const unsigned char*>(signedComment.data()),
                  signedComment.size(), trusted))
        return SignatureCheck::commentAltered;
    return SignatureCheck::valid;
}

}  // namespace lumora
