// Signatures and digests of the automatic update: minisign signatures (Ed25519, as Debian's minisign makes them)
// checked against a public key, and SHA-256 digests. Through libgcrypt, in every build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "VornTypes.h"

namespace vorn {

// A signature or key that does not verify; the message says why.
class EVornSignatureError : public EVornException {
public:
    using EVornException::EVornException;
    std::wstring ClassName() const override { return L"EVornSignatureError"; }
};

// A minisign public key: the base64 line of a minisign ".pub" file (the line after its untrusted comment).
struct TVornMinisignKey {
    std::array<std::uint8_t, 8> KeyId{};
    std::array<std::uint8_t, 32> PublicKey{};
    // EVornSignatureError "The signing key is malformed." for anything but an Ed25519 minisign key.
    static TVornMinisignKey Parse(std::string_view ABase64);
    // The key id as minisign prints it (sixteen upper-case hexadecimal digits).
    std::string KeyIdText() const;
};

// Checks that ASignatureFile (the text of a ".minisig" file) signs AData with AKey: the signature over the data
// (the legacy "Ed" form over the data itself, or the prehashed "ED" form over its BLAKE2b-512 digest, which minisign
// 0.10 and later make by default) and the global signature over the signature and the trusted comment. Raises
// EVornSignatureError: "The signature is malformed.", "The signature was made with another key (key id ...).",
// "The signature does not match the data." or "The trusted comment of the signature does not match.".
void VerifyMinisign(std::string_view AData, std::string_view ASignatureFile, const TVornMinisignKey& AKey);

// SHA-256 of data given in pieces.
class TVornSha256 {
public:
    TVornSha256();
    ~TVornSha256();
    TVornSha256(const TVornSha256&) = delete;
    TVornSha256& operator=(const TVornSha256&) = delete;
    void Update(const void* AData, std::size_t ASize);
    // The digest as 64 lower-case hexadecimal digits; the object is finished afterwards.
    std::string HexDigest();

private:
    void* FHandle = nullptr;
};

std::string Sha256Hex(std::string_view AData);

}  // namespace vorn
