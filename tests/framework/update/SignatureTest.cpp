// Minisign signatures and SHA-256 digests of the update: what verifies, and each way a signature fails.
#include "VornSignature.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "TestSigner.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace vorn;
using vorn::test::TTestSigner;

namespace {

// Folds every outcome into one string that a table can compare: "verified", or the message of the
// signature error. The key is parsed inside the try, so a malformed key is reported the same way;
// other exception types escape and fail the test.
std::wstring Failure(std::string_view AData, const std::string& ASignature, const std::string& AKey) {
    try {
        VerifyMinisign(AData, ASignature, TVornMinisignKey::Parse(AKey));
        return L"verified";
    } catch (const EVornSignatureError& e) {
        return e.Message();
    }
}

// The signature's lines, one of them replaced.
std::string WithLine(const std::string& ASignature, int ALine, const std::string& AText) {
    // ALine counts from 0: untrusted comment, signature, trusted comment, global signature. Each
    // line of ASignature, the last included, has to end in a newline, as the signer's output does,
    // because the scan moves on from the newline it finds.
    std::string out;
    int line = 0;
    std::size_t start = 0;
    while (start < ASignature.size()) {
        const std::size_t end = ASignature.find('\n', start);
        out += (line == ALine ? AText : ASignature.substr(start, end - start)) + "\n";
        start = end + 1;
        ++line;
    }
    return out;
}

}  // namespace

TEST(Signature, VerifiesAndNamesEachFailure) {
    const TTestSigner signer, other;
    const std::string manifest = "[OrvelAssistance]\r\nVersion=1.2.3.5\r\n";
    const std::string signature = signer.Sign(manifest);
    const std::string key = signer.PublicKey();
    std::string flipped = signature;
    // Character 19 of the base64 line, counted from 0, falls in byte 14 of the decoded data, past
    // the 2 algorithm and 8 key id bytes, so only the signature proper is hit. Flipping the low
    // bit can give another base64 letter ('B' to 'C' style changes aside, '0' becomes '1') or an
    // invalid character ('z' becomes '{'), so the message varies with the key.
    flipped[flipped.find('\n') + 20] ^= 1;  // one character of the signature line
    // Each failing case breaks one thing. The unknown algorithm, for example, has 2 + 72 = 74
    // bytes, the length of a genuine signature line (2 + 8 + 64), so its length cannot be what is
    // rejected.
    const struct {
        const char* What;
        std::string Data, Signature, Key;
        const wchar_t* Result;
    } cases[] = {
        {"prehashed", manifest, signature, key, L"verified"},
        {"legacy", manifest, signer.Sign(manifest, false), key, L"verified"},
        {"CR LF lines", manifest, [&] {
             // The global signature covers the trusted comment without a CR, so this verifies only
             // if the line ending is stripped first.
             std::string s;
             for (char c : signature) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return s;
         }(), key, L"verified"},
        {"data changed", manifest + " ", signature, key, L"The signature does not match the data."},
        {"other key", manifest, other.Sign(manifest), key, L"The signature was made with another key"},
        {"trusted comment changed", manifest, WithLine(signature, 2, "trusted comment: timestamp:0"), key,
         L"The trusted comment of the signature does not match."},
        {"signature bytes changed", manifest, flipped, key, L""},
        {"empty", manifest, "", key, L"The signature is malformed."},
        {"not base64", manifest, WithLine(signature, 1, "not*base64"), key, L"The signature is malformed."},
        {"no trusted comment", manifest, WithLine(signature, 2, "comment: x"), key, L"The signature is malformed."},
        {"unknown algorithm", manifest, WithLine(signature, 1, vorn::test::Base64("Xx" + std::string(72, 'a'))), key,
         L"The signature is malformed."},
    };
    for (const auto& c : cases) {
        const std::wstring result = Failure(c.Data, c.Signature, c.Key);
        // An empty Result accepts any failure, whatever its message.
        if (std::wstring(c.Result).empty()) {
            EXPECT_NE(result, L"verified") << c.What;
        } else {
            // Matches the start only, so an expected text may leave out details that change from
            // run to run.
            EXPECT_EQ(result.rfind(c.Result, 0), 0u) << c.What << ": " << WideToUtf8(result);
        }
    }
    EXPECT_THROW(TVornMinisignKey::Parse("not a key"), EVornSignatureError);
    EXPECT_THROW(TVornMinisignKey::Parse(""), EVornSignatureError);
    // A trailing newline is tolerated, and the 8-byte key id is shown as 16 hex digits.
    EXPECT_EQ(TVornMinisignKey::Parse(key + "\n").KeyIdText().size(), 16u);
}

TEST(Signature, Sha256OfKnownTexts) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Splitting the input across calls must not change the digest.
    TVornSha256 pieces;
    pieces.Update("a", 1);
    pieces.Update("bc", 2);
    EXPECT_EQ(pieces.HexDigest(), Sha256Hex("abc"));
}

#ifndef _WIN32
// Debian's minisign and this verifier agree both ways: a file minisign signed verifies here, and a signature made
// here verifies with minisign.
TEST(Signature, AgreesWithDebiansMinisign) {
    // The process id keeps parallel runs apart; the rm clears what an earlier process with the
    // same id left.
    const std::string dir = ::testing::TempDir() + "vorn_minisign_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    const std::string manifest = "[OrvelAssistance]\nVersion=2.0.0.0\nURL=https://x.example/setup.exe\n";
    // The temporary stream closes at the end of the statement, so the data is on disk before
    // minisign reads it.
    std::ofstream(dir + "/autoupdate.ini", std::ios::binary) << manifest;
    // -W makes a key without a password, which would otherwise be prompted for.
    ASSERT_EQ(std::system(("minisign -G -W -f -p " + dir + "/key.pub -s " + dir + "/key.sec >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("minisign -S -s " + dir + "/key.sec -m " + dir + "/autoupdate.ini >/dev/null 2>&1").c_str()), 0);
    const auto read = [](const std::string& AFile) {
        std::ifstream in(AFile, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string pub = read(dir + "/key.pub");
    // Skips the comment line that opens a minisign public key file.
    const std::string keyLine = pub.substr(pub.find('\n') + 1);
    EXPECT_EQ(Failure(manifest, read(dir + "/autoupdate.ini.minisig"), keyLine), L"verified");
    EXPECT_NE(Failure(manifest + "x", read(dir + "/autoupdate.ini.minisig"), keyLine), L"verified");

    const TTestSigner signer;
    std::ofstream(dir + "/ours.pub") << "untrusted comment: test key\n" << signer.PublicKey() << "\n";
    // Replaces the signature minisign wrote, so the command below checks ours.
    std::ofstream(dir + "/autoupdate.ini.minisig", std::ios::binary) << signer.Sign(manifest);
    EXPECT_EQ(std::system(("minisign -V -q -p " + dir + "/ours.pub -m " + dir + "/autoupdate.ini >/dev/null 2>&1").c_str()), 0);
    std::system(("rm -rf " + dir).c_str());
}
#endif
