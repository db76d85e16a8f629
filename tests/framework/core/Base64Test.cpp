/*
 * Checks Base64 at three levels: the whole-string functions, the streaming TBase64Decoder and the
 * file transfers of TBase64. The decoder takes text in pieces through Update, which appends bytes
 * to the caller's string, and needs a closing Finish to judge the last group. Bad text raises
 * EBase64Error there, while DecodeBase64 answers false and leaves its output alone. The file tests
 * count the files in a temporary folder, so leftovers of a failed write show up.
 */
#include "VornBase64.h"
#include "VornClasses.h"
#include "VornCommon.h"

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// Finish has to follow the last Update, since a group cut short is an error only once no more text
// can come. An EBase64Error passes through to the caller.
std::string Decoded(std::wstring_view AText) {
    std::string bytes;
    TBase64Decoder decoder;
    decoder.Update(AText, bytes);
    decoder.Finish();
    return bytes;
}

// The fallback text equals none of the expected messages, so bad text that is accepted fails the
// comparison.
std::wstring DecodeError(std::wstring_view AText) {
    try {
        Decoded(AText);
    } catch (const EBase64Error& e) {
        return e.Message();
    }
    return L"(nothing raised)";
}

TEST(Base64, KnownVectorsBothWays) {
    // Lengths 0 to 6 cover each padding case: one byte beyond a full group of three gives two
    // signs, two bytes give one. FB FF BF splits into the six-bit values 62, 63, 62, 63, which
    // reaches + and /.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(EncodeBase64(bytes), text);
        std::string strict = "unchanged";
        EXPECT_TRUE(DecodeBase64(text, strict));
        EXPECT_EQ(strict, bytes);
        EXPECT_EQ(Decoded(Utf8ToWide(text)), bytes);
    }
}

TEST(Base64, RandomBytesRoundTripInAnyPieces) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int length = 0; length < 40; ++length) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        const std::string text = EncodeBase64(bytes);
        std::string strict;
        ASSERT_TRUE(DecodeBase64(text, strict));
        EXPECT_EQ(strict, bytes);
        // Split anywhere, with line breaks between the pieces, as a mail body carries it.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            std::string out;
            // One decoder takes all the pieces, because a cut inside a group leaves bits to carry
            // over: cutting a four-character group after two leaves its other half to a later
            // Update.
            TBase64Decoder decoder;
            decoder.Update(std::string_view(text).substr(0, cut), out);
            decoder.Update(std::string_view("\r\n"), out);
            decoder.Update(std::string_view(text).substr(cut), out);
            decoder.Finish();
            ASSERT_EQ(out, bytes) << text << " cut at " << cut;
        }
    }
}

TEST(Base64, BadTextIsReportedWithItsPlace) {
    struct Case {
        std::wstring Text;
        std::wstring Message;
    };
    // Places count from 1 and include white space: after YQ== and a line break, the extra sign is
    // character 7. Text that breaks off is reported one past its end, so YWJ gives 4.
    const Case cases[] = {
        {L"YWJ", L"Invalid Base64 text: the text ends inside a group at character 4"},
        {L"YW=", L"Invalid Base64 text: the text ends inside a group at character 4"},
        {L"YWJj!", L"Invalid Base64 text: the character ! is not in the alphabet at character 5"},
        {L"YW\u00e9j", L"Invalid Base64 text: the character #255 is not in the alphabet at character 3"},
        {L"Y===", L"Invalid Base64 text: padding inside a group at character 2"},
        {L"YQ==YQ==", L"Invalid Base64 text: text follows the padding at character 5"},
        {L"YQ=a", L"Invalid Base64 text: text follows the padding at character 4"},
        {L"YQ==\r\n=", L"Invalid Base64 text: text follows the padding at character 7"},
        {L"-_-_", L"Invalid Base64 text: the character - is not in the alphabet at character 1"},  // the URL alphabet
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeError(c.Text), c.Message) << c.Text;

    // White space between characters, and after the padding, is no error.
    EXPECT_EQ(Decoded(L" YW\r\nJj\tZA==\r\n"), "abcd");
    // The strict form takes no white space and no wrong length.
    std::string strict = "unchanged";
    // The same string serves the whole loop, so each refusal must leave the output untouched.
    for (const char* text : {"YWJ", "YW\nJj", "YWJ!", "Y===", "YQ=a", "=YWJ"}) {
        EXPECT_FALSE(DecodeBase64(text, strict)) << text;
        EXPECT_EQ(strict, "unchanged");
    }
}

// Name gives paths inside the temporary folder and Files counts its content; gtest builds a new
// fixture for each test.
class Base64FileTest : public vorn::test::TTempFolderTest {
protected:
    TBase64 FBase64;
};

TEST_F(Base64FileTest, FileToTextAndBack) {
    const std::wstring file = Name(L"abc.bin");
    SaveFileBytes(file, "abc");
    std::wstring text;
    EXPECT_TRUE(FBase64.FileNameToBase64(file, text));
    EXPECT_EQ(text, L"YWJj");

    const std::wstring copy = Name(L"copy \u00e9.bin");
    EXPECT_TRUE(FBase64.Base64ToFileName(L"YWJj", copy));
    EXPECT_EQ(LoadFileBytes(copy), "abc");

    // An existing file is replaced entirely; an empty text gives an empty file.
    SaveFileBytes(copy, std::string(1000, 'x'));
    EXPECT_TRUE(FBase64.Base64ToFileName(L"Zg==", copy));
    EXPECT_EQ(LoadFileBytes(copy), "f");
    EXPECT_TRUE(FBase64.Base64ToFileName(L"", copy));
    EXPECT_EQ(LoadFileBytes(copy), "");
    EXPECT_EQ(Files(), 2u) << "no temporary file is left";
}

TEST_F(Base64FileTest, EmptyOrMissingFileGivesFalse) {
    const std::wstring empty = Name(L"empty.bin");
    SaveFileBytes(empty, "");
    std::wstring text = L"before";
    EXPECT_FALSE(FBase64.FileNameToBase64(empty, text));
    EXPECT_EQ(text, L"");
    text = L"before";
    EXPECT_FALSE(FBase64.FileNameToBase64(Name(L"missing.bin"), text));
    EXPECT_EQ(text, L"before") << "a missing file leaves the text alone";
    EXPECT_FALSE(FBase64.FileNameToBase64(Name(L"."), text)) << "a folder is no file";
}

TEST_F(Base64FileTest, BadTextRaisesAndLeavesTheEarlierFile) {
    const std::wstring file = Name(L"keep.bin");
    SaveFileBytes(file, "earlier");
    // Both texts start with the sound group YWJj, so the error comes after bytes could already be
    // decoded. The earlier content must survive that.
    EXPECT_THROW(FBase64.Base64ToFileName(L"YWJjZA=", file), EBase64Error);
    EXPECT_THROW(FBase64.Base64ToFileName(L"YWJj*ZA==", file), EBase64Error);
    EXPECT_EQ(LoadFileBytes(file), "earlier");
    EXPECT_EQ(Files(), 1u) << "nothing half-written is left";
}

TEST_F(Base64FileTest, FolderThatCannotTakeTheFileRaises) {
    EXPECT_THROW(FBase64.Base64ToFileName(L"YWJj", Name(L"missing") + L"/x.bin"), EFCreateError);
    EXPECT_EQ(Files(), 0u);
}

TEST_F(Base64FileTest, HundredMegabytesRoundTrip) {
    std::string bytes(100u << 20, '\0');
    std::mt19937 random(11);
    // The size is a multiple of 4, so the last copy ends exactly at the end of the string.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto v = random();
        std::memcpy(bytes.data() + i, &v, 4);
    }
    const std::wstring source = Name(L"big.bin"), copy = Name(L"big-copy.bin");
    SaveFileBytes(source, bytes);
    std::wstring text;
    ASSERT_TRUE(FBase64.FileNameToBase64(source, text));
    // 104857600 bytes make 34952533 full groups and one byte over, so 34952534 groups or 139810136
    // characters.
    EXPECT_EQ(text.size(), Base64EncodedLength(bytes.size()));
    ASSERT_TRUE(FBase64.Base64ToFileName(text, copy));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both contents.
    EXPECT_TRUE(LoadFileBytes(copy) == bytes);
}

}  // namespace
