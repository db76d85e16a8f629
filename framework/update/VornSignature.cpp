/*
 * Checks minisign signatures and computes SHA-256 digests through libgcrypt. VerifyMinisign splits
 * the signature file into lines, decodes both signatures, compares the key id, then checks the
 * signature of the data and after it the global one that covers the trusted comment. A failed
 * check leaves as EVornSignatureError, so a normal return is the only sign of success.
 * VerifyMinisign and the TVornSha256 constructor run InitializeGcrypt first; the helpers they use
 * rely on that and do not do it themselves.
 */
#include "VornSignature.h"

#include <gcrypt.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "VornBase64.h"
#include "VornCommon.h"

namespace vorn {

namespace {

void InitializeGcrypt() {
    static std::once_flag once;
    // The version check has to come before the other library calls, as it also sets up the
    // library. If it throws, the flag stays unset and the next caller tries again.
    std::call_once(once, [] {
        if (!gcry_check_version(GCRYPT_VERSION)) throw EVornSignatureError(L"The cryptographic library is too old.");
        // Public keys and digests only: no secret memory is needed.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

[[noreturn]] void Malformed() { throw EVornSignatureError(L"The signature is malformed."); }

// The high half of each byte comes first, and ADigits decides the case: 0xAF becomes AF or af.
std::string HexText(const unsigned char* AData, std::size_t ASize, const char* ADigits) {
    std::string out;
    for (std::size_t i = 0; i < ASize; ++i) {
        out += ADigits[AData[i] >> 4];
        out += ADigits[AData[i] & 15];
    }
    return out;
}

// One S-expression, freed when it goes out of scope.
class TSexp {
public:
    TSexp() = default;
    TSexp(const TSexp&) = delete;
    TSexp& operator=(const TSexp&) = delete;
    ~TSexp() {
        if (FSexp) gcry_sexp_release(FSexp);
    }
    // For one use per object: a second build through this pointer would overwrite the first
    // expression without releasing it.
    gcry_sexp_t* put() { return &FSexp; }
    gcry_sexp_t get() const { return FSexp; }

private:
    gcry_sexp_t FSexp = nullptr;
};

// Whether the Ed25519 signature ASignature (64 bytes) signs AMessage with the public key.
bool VerifyEd25519(const std::array<std::uint8_t, 32>& AKey, const unsigned char* ASignature, std::string_view AMessage) {
    TSexp key, signature, data;
    // An Ed25519 signature is R followed by S, 32 bytes each, hence the second pointer 32 bytes
    // further on. A failed build throws, while any error from gcry_pk_verify counts as a signature
    // that does not match.
    if (gcry_sexp_build(key.put(), nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                        AKey.data()) != 0 ||
        gcry_sexp_build(signature.put(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, ASignature, 32,
                        ASignature + 32) != 0 ||
        gcry_sexp_build(data.put(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(AMessage.size()), AMessage.data()) != 0)
        throw EVornSignatureError(L"The signature could not be checked.");
    return gcry_pk_verify(signature.get(), data.get(), key.get()) == 0;
}

std::string Digest(int AAlgorithm, std::string_view AData) {
    std::string out(gcry_md_get_algo_dlen(AAlgorithm), '\0');
    gcry_md_hash_buffer(AAlgorithm, out.data(), AData.data(), AData.size());
    return out;
}

// The lines of a small text, line ends (LF or CR LF) removed.
std::vector<std::string_view> Lines(std::string_view AText) {
    // The lines are views into AText, which must outlive them. A line break at the very end adds
    // no empty last line, but empty lines in between are kept, so the positions of the lines stay
    // true.
    std::vector<std::string_view> lines;
    while (!AText.empty()) {
        std::size_t end = AText.find('\n');
        std::string_view line = AText.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        AText.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

TVornMinisignKey TVornMinisignKey::Parse(std::string_view ABase64) {
    while (!ABase64.empty() && (ABase64.back() == '\n' || ABase64.back() == '\r' || ABase64.back() == ' '))
        ABase64.remove_suffix(1);
    std::string bytes;
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the public key, which
    // gives the offsets 2 and 10 below.
    if (!DecodeBase64(ABase64, bytes) || bytes.size() != 42 || bytes.compare(0, 2, "Ed") != 0)
        throw EVornSignatureError(L"The signing key is malformed.");
    TVornMinisignKey key;
    std::copy(bytes.begin() + 2, bytes.begin() + 10, key.KeyId.begin());
    std::copy(bytes.begin() + 10, bytes.end(), key.PublicKey.begin());
    return key;
}

std::string TVornMinisignKey::KeyIdText() const {
    // minisign prints the id as a little-endian number.
    std::array<std::uint8_t, 8> reversed;
    // Stored bytes 01 02 03 04 05 06 07 08 are printed as 0807060504030201.
    std::copy(KeyId.rbegin(), KeyId.rend(), reversed.begin());
    return HexText(reversed.data(), reversed.size(), "0123456789ABCDEF");
}

void VerifyMinisign(std::string_view AData, std::string_view ASignatureFile, const TVornMinisignKey& AKey) {
    InitializeGcrypt();
    // untrusted comment, signature, trusted comment, global signature.
    const std::vector<std::string_view> lines = Lines(ASignatureFile);
    constexpr std::string_view Trusted = "trusted comment: ";
    // Lines after the fourth are ignored.
    if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind(Trusted, 0) != 0)
        Malformed();
    std::string signature, global;
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
    // signature is the bare 64 bytes.
    if (!DecodeBase64(lines[1], signature) || signature.size() != 74 || !DecodeBase64(lines[3], global) ||
        global.size() != 64)
        Malformed();
    // Only the case of the second letter tells the two forms apart, so the comparison must stay
    // case-sensitive.
    const bool prehashed = signature.compare(0, 2, "ED") == 0;
    if (!prehashed && signature.compare(0, 2, "Ed") != 0) Malformed();
    // Compared before the signature itself, so that a wrong key is reported as such and not as
    // changed data.
    if (!std::equal(AKey.KeyId.begin(), AKey.KeyId.end(), reinterpret_cast<const std::uint8_t*>(signature.data()) + 2)) {
        TVornMinisignKey other;
        std::copy(signature.begin() + 2, signature.begin() + 10, other.KeyId.begin());
        throw EVornSignatureError(Utf8ToWide("The signature was made with another key (key id " + other.KeyIdText() +
                                             ", expected " + AKey.KeyIdText() + ")."));
    }
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data()) + 10;
    const std::string message = prehashed ? Digest(GCRY_MD_BLAKE2B_512, AData) : std::string(AData);
    if (!VerifyEd25519(AKey.PublicKey, sig, message))
        throw EVornSignatureError(L"The signature does not match the data.");
    // The global signature covers the 64 signature bytes followed by the comment text without its
    // prefix. This ties the comment to this signature: one taken from another signature file fails
    // here.
    std::string signed_comment(signature.data() + 10, 64);
    signed_comment += lines[2].substr(Trusted.size());
    if (!VerifyEd25519(AKey.PublicKey, reinterpret_cast<const unsigned char*>(global.data()), signed_comment))
        throw EVornSignatureError(L"The trusted comment of the signature does not match.");
}

TVornSha256::TVornSha256() {
    InitializeGcrypt();
    gcry_md_hd_t handle = nullptr;
    if (gcry_md_open(&handle, GCRY_MD_SHA256, 0) != 0) throw EVornSignatureError(L"SHA-256 is not available.");
    // Kept as a void pointer, so that the header does without gcrypt.h; the other methods cast it
    // back.
    FHandle = handle;
}

TVornSha256::~TVornSha256() {
    if (FHandle) gcry_md_close(static_cast<gcry_md_hd_t>(FHandle));
}

void TVornSha256::Update(const void* AData, std::size_t ASize) { gcry_md_write(static_cast<gcry_md_hd_t>(FHandle), AData, ASize); }

std::string TVornSha256::HexDigest() {
    // gcry_md_read finishes the digest and answers a pointer into the handle's own memory, so the
    // text is made while the handle is still open.
    const unsigned char* digest = gcry_md_read(static_cast<gcry_md_hd_t>(FHandle), GCRY_MD_SHA256);
    return HexText(digest, 32, "0123456789abcdef");
}

std::string Sha256Hex(std::string_view AData) {
    TVornSha256 sha;
    sha.Update(AData.data(), AData.size());
    return sha.HexDigest();
}

}  // namespace vorn
