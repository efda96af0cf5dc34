#pragma once

// The demo site signs the programs it offers as their maintainer would with minisign: a
// detached signature document in minisign's format, over the BLAKE2b-512 hash of the bytes
// ("ED"), with a trusted comment. Its key is minisign's own secret key file, made without a
// password, or a fresh key of its own.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::demo {

struct SigningKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 64> secret{};  // Ed25519: the seed, then the public key
};

// A new key pair with a random id.
SigningKey newSigningKey();

// The key in the text of a secret key file from `minisign -G -W` (not encrypted); nothing for an
// encrypted key, another format, or a key whose halves do not belong together.
std::optional<SigningKey> readSecretKeyFile(std::string_view text);

// The base64 line of the matching minisign ".pub" file.
std::string publicKeyLine(const SigningKey& key);

// The ".minisig" document of data; fileName goes into the trusted comment, as minisign does.
std::string signatureDocument(const SigningKey& key, std::string_view data,
                              std::string_view fileName);

// What the update server offers beside a program; the other kinds try the programs' refusals.
enum class ServedSignature {
    good,       // the site's key signed these bytes
    missing,    // no signature: 404
    otherKey,   // a stranger's key signed these bytes
    otherData,  // the site's key signed other bytes
    malformed,  // a document cut off half-way
};

// "good", "missing", "other-key", "other-data", "malformed".
std::optional<ServedSignature> parseServedSignature(std::string_view name);

}  // namespace lumora::demo
