/*
 * Makes keys and signature documents in minisign's formats with libsodium's Ed25519 and BLAKE2b. A
 * key comes fresh from newSigningKey or from an unencrypted minisign secret key file. In both
 * cases SigningKey holds the 64-byte Ed25519 secret, whose last 32 bytes are the public key that
 * publicKeyLine writes out. signatureDocument hashes the data, signs the hash, then signs that
 * signature joined with the trusted comment. newSigningKey, readSecretKeyFile and
 * signatureDocument call ensureSodium before any other libsodium call.
 */
#include "tools/demo-site/program_signer.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace lumora::demo {

namespace {

// minisign's secret key: algorithm "Ed", KDF algorithm (two zero bytes: not encrypted),
// checksum algorithm "B2", KDF salt, ops and memory limits, then the key id, the secret key and
// a checksum.
constexpr size_t kSecretKeyFileBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
// 72: the three two-byte algorithm fields, the 32-byte salt and the two limits. The 8-byte key id
// follows, then the 64-byte secret at 80 and the 32-byte checksum, 158 bytes in all.
constexpr size_t kKeyIdOffset = 2 + 2 + 2 + 32 + 8 + 8;

void ensureSodium() {
    // A function-local static runs sodium_init once, even when first reached from several threads.
    static const bool ready = sodium_init() >= 0;
    (void)ready;  // fails only without a random source, where nothing here could work anyway
}

std::string base64(const unsigned char* bytes, size_t length) {
    // The encoded length counts a terminating NUL, which the strlen resize drops.
    std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string hexId(const std::array<unsigned char, 8>& keyId) {
    // minisign names a key by its id as a little-endian number in upper-case hex.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // From the last byte to the first, so that id bytes 01 02 … 08 read "0807060504030201".
    for (size_t i = keyId.size(); i-- > 0;) {
        text += digits[keyId[i] >> 4];
        text += digits[keyId[i] & 0xF];
    }
    return text;
}

std::array<unsigned char, crypto_sign_BYTES> sign(const SigningKey& key,
                                                  const unsigned char* message, size_t length) {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, message, length, key.secret.data());
    return signature;
}

}  // namespace

SigningKey newSigningKey() {
    ensureSodium();
    SigningKey key;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    // The separate public key is not kept; the secret's last 32 bytes hold the same key.
    crypto_sign_keypair(publicKey.data(), key.secret.data());
    // The id is independent random bytes, not derived from the key.
    randombytes_buf(key.keyId.data(), key.keyId.size());
    return key;
}

std::optional<SigningKey> readSecretKeyFile(std::string_view text) {
    ensureSodium();
    // The second line holds the key; the first is a comment.
    const size_t lineStart = text.find('\n');
    if (lineStart == std::string_view::npos)
        return std::nullopt;
    std::string_view line = text.substr(lineStart + 1);
    // The line stops at CR or LF, so files with CRLF line ends parse too.
    line = line.substr(0, line.find_first_of("\r\n"));
    // One byte more than expected, so a decode one byte too long still fits and is then refused by
    // the length check.
    std::vector<unsigned char> bytes(kSecretKeyFileBytes + 1);
    size_t length = 0;
    const char* end = nullptr;
    // Bytes 0 and 1 must be "Ed", and the two KDF bytes must both be zero, which marks an
    // unencrypted key.
    if (sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != kSecretKeyFileBytes || bytes[0] != 'E' || bytes[1] != 'd' || bytes[2] != 0 ||
        bytes[3] != 0) {
        return std::nullopt;
    }
    SigningKey key;
    std::copy_n(bytes.begin() + kKeyIdOffset, key.keyId.size(), key.keyId.begin());
    std::copy_n(bytes.begin() + kKeyIdOffset + key.keyId.size(), key.secret.size(),
                key.secret.begin());
    // The public half must be the one the seed makes.
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> remade{};
    // Rebuilds the pair from the seed, the first 32 bytes; matching all 64 bytes proves the stored
    // public half belongs to it.
    crypto_sign_seed_keypair(publicKey.data(), remade.data(), key.secret.data());
    if (!std::equal(remade.begin(), remade.end(), key.secret.begin()))
        return std::nullopt;
    return key;
}

std::string publicKeyLine(const SigningKey& key) {
    std::vector<unsigned char> bytes = {'E', 'd'};
    bytes.insert(bytes.end(), key.keyId.begin(), key.keyId.end());
    // "Ed", the 8-byte id and the 32-byte public key: 42 bytes before base64.
    bytes.insert(bytes.end(), key.secret.begin() + crypto_sign_SEEDBYTES, key.secret.end());
    return base64(bytes.data(), bytes.size());
}

std::string signatureDocument(const SigningKey& key, std::string_view data,
                              std::string_view fileName) {
    ensureSodium();
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    // An unkeyed BLAKE2b hash of the maximum length, 64 bytes, is what gets signed in place of the
    // data.
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    const auto signature = sign(key, hash.data(), hash.size());

    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // Tab-separated fields in the form minisign writes.
    const std::string trustedComment =
        "timestamp:" + std::to_string(seconds) + "\tfile:" + std::string(fileName) + "\thashed";
    // The global signature covers the data signature's bytes followed by the trusted comment text,
    // so the comment cannot be changed without breaking it.
    std::string commented(reinterpret_cast<const char*>(signature.data()), signature.size());
    commented += trustedComment;
    const auto global =
        sign(key, reinterpret_cast<const unsigned char*>(commented.data()), commented.size());

    // "ED" marks a signature over the hash rather than over the raw data.
    std::vector<unsigned char> line = {'E', 'D'};
    line.insert(line.end(), key.keyId.begin(), key.keyId.end());
    line.insert(line.end(), signature.begin(), signature.end());
    return "untrusted comment: signature from the Lumora demo site, key " + hexId(key.keyId) +
           "\n" + base64(line.data(), line.size()) + "\ntrusted comment: " + trustedComment + "\n" +
           base64(global.data(), global.size()) + "\n";
}

// Exact, case-sensitive matches only; any other name gives nothing.
std::optional<ServedSignature> parseServedSignature(std::string_view name) {
    if (name == "good")
        return ServedSignature::good;
    if (name == "missing")
        return ServedSignature::missing;
    if (name == "other-key")
        return ServedSignature::otherKey;
    if (name == "other-data")
        return ServedSignature::otherData;
    if (name == "malformed")
        return ServedSignature::malformed;
    return std::nullopt;
}

}  // namespace lumora::demo
