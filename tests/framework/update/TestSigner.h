// A minisign signer for the tests: an Ed25519 key pair made at test time (libgcrypt) and signatures in minisign's
// own format (the prehashed "ED" form that minisign 0.10 and later make, or the legacy "Ed" form), so that the tests
// can sign any manifest they serve, under Wine too, where Debian's minisign command cannot run.
#pragma once

#include <gcrypt.h>

#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::test {

inline std::string Base64(std::string_view ABytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < ABytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(ABytes[i]) << 16) | (static_cast<unsigned char>(ABytes[i + 1]) << 8) |
                           static_cast<unsigned char>(ABytes[i + 2]);
        out += table[v >> 18], out += table[(v >> 12) & 63], out += table[(v >> 6) & 63], out += table[v & 63];
    }
    if (i + 1 == ABytes.size()) {
        const unsigned v = static_cast<unsigned char>(ABytes[i]) << 16;
        out += table[v >> 18], out += table[(v >> 12) & 63], out += "==";
    } else if (i + 2 == ABytes.size()) {
        const unsigned v = (static_cast<unsigned char>(ABytes[i]) << 16) | (static_cast<unsigned char>(ABytes[i + 1]) << 8);
        out += table[v >> 18], out += table[(v >> 12) & 63], out += table[(v >> 6) & 63], out += '=';
    }
    return out;
}

class TTestSigner {
public:
    TTestSigner() {
        gcry_check_version(nullptr);
        gcry_sexp_t params = nullptr;
        if (gcry_sexp_build(&params, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0 ||
            gcry_pk_genkey(&FKeyPair, params) != 0)
            throw std::runtime_error("test key pair");
        gcry_sexp_release(params);
        gcry_sexp_t q = gcry_sexp_find_token(FKeyPair, "q", 0);
        std::size_t length = 0;
        const char* point = gcry_sexp_nth_data(q, 1, &length);
        // The compressed point, without the 0x40 prefix that some forms carry.
        FPublic.assign(point + (length == 33 ? 1 : 0), 32);
        gcry_sexp_release(q);
        std::random_device random;
        for (auto& b : FKeyId) b = static_cast<char>(random());
    }
    ~TTestSigner() { gcry_sexp_release(FKeyPair); }
    TTestSigner(const TTestSigner&) = delete;
    TTestSigner& operator=(const TTestSigner&) = delete;

    // The public key as the base64 line of a minisign ".pub" file.
    std::string PublicKey() const { return Base64("Ed" + std::string(FKeyId.data(), 8) + FPublic); }

    // A ".minisig" text for AData.
    std::string Sign(std::string_view AData, bool APrehashed = true,
                     const std::string& ATrustedComment = "timestamp:1765000000\tfile:autoupdate.ini") const {
        std::string message(AData);
        if (APrehashed) {
            message.assign(64, '\0');
            gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, message.data(), AData.data(), AData.size());
        }
        const std::string signature = Ed25519(message);
        const std::string global = Ed25519(signature + ATrustedComment);
        return "untrusted comment: signature from the tests' secret key\n" +
               Base64((APrehashed ? "ED" : "Ed") + std::string(FKeyId.data(), 8) + signature) +
               "\ntrusted comment: " + ATrustedComment + "\n" + Base64(global) + "\n";
    }

private:
    std::string Ed25519(std::string_view AMessage) const {
        gcry_sexp_t data = nullptr, signature = nullptr;
        gcry_sexp_t secret = gcry_sexp_find_token(FKeyPair, "private-key", 0);
        if (gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                            static_cast<int>(AMessage.size()), AMessage.data()) != 0 ||
            gcry_pk_sign(&signature, data, secret) != 0)
            throw std::runtime_error("test signature");
        std::string out;
        for (const char* part : {"r", "s"}) {
            gcry_sexp_t token = gcry_sexp_find_token(signature, part, 0);
            std::size_t length = 0;
            const char* bytes = gcry_sexp_nth_data(token, 1, &length);
            out += std::string(32 - length, '\0') + std::string(bytes, length);
            gcry_sexp_release(token);
        }
        gcry_sexp_release(data);
        gcry_sexp_release(signature);
        gcry_sexp_release(secret);
        return out;
    }

    gcry_sexp_t FKeyPair = nullptr;
    std::string FPublic;
    std::array<char, 8> FKeyId{};
};

}  // namespace vorn::test
