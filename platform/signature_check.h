#pragma once

// Checks that a program comes from the maintainer: a detached signature in minisign's format
// (Ed25519, over the bytes themselves or over their BLAKE2b-512 hash), made with the one key
// this build trusts. Nothing here throws; a refusal says why.

#include <array>
#include <optional>
#include <string_view>

namespace lumora {

// A minisign public key: the id that signatures name and the Ed25519 key itself.
struct PublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};

    friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

// The key from the base64 line of a minisign ".pub" file (the line after its comment), blanks
// around it allowed; nothing for any other text.
std::optional<PublicKey> parsePublicKey(std::string_view keyLine);

// The key this build was configured with; nothing when it was built without one, and then it
// installs no update.
std::optional<PublicKey> buildPublicKey();

enum class SignatureCheck {
    valid,           // the trusted key signed exactly these bytes and this trusted comment
    malformed,       // not a minisign signature document (cut, garbled, too long)
    unknownKind,     // a signature kind other than the plain "Ed" and the hashed "ED"
    otherKey,        // signed with a key other than the trusted one
    otherData,       // the signature does not fit these bytes
    commentAltered,  // the trusted comment is not the one that was signed with the data
};

// Whether document, the text of a ".minisig" file, is the trusted key's signature of data. The
// trusted comment is checked but never handed out: nothing shows a text that came with a
// download as if it were ours.
SignatureCheck checkSignature(std::string_view data, std::string_view document,
                              const PublicKey& trusted);

}  // namespace lumora
