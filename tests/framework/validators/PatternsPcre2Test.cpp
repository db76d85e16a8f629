// The validators' hand-written matchers against their patterns run by PCRE2 (native builds only): a table of edge
// cases, then many random texts built from the patterns' own pieces, so that the accepting paths and the near
// misses around them are both reached.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Pcre2Pattern.h"
#include "VornEmailValidator.h"
#include "VornPhoneValidator.h"
#include "VornSysUtils.h"

using namespace vorn;

namespace {

const pcre2::TPattern& Landline() {
    static const pcre2::TPattern pattern(pcre2::LandlinePattern);
    return pattern;
}

const pcre2::TPattern& Mobile() {
    static const pcre2::TPattern pattern(pcre2::MobilePattern);
    return pattern;
}

// A text of one to AMaxPieces pieces: the patterns' literals, brackets, separators and runs of digits, now and then
// a character no pattern takes.
std::wstring RandomNumberText(std::mt19937& ARandom, int AMaxPieces) {
    static const std::vector<std::wstring> pieces = {
        L"180", L"13", L"+61", L"+614", L"0", L"04", L"(04)", L"(+614)", L"(", L")", L"+", L" ", L"-", L"2", L"4",
        L"8", L"1", L"9", L"\n", L"x", L"\u0660"};
    std::wstring text;
    for (int n = 1 + static_cast<int>(ARandom() % AMaxPieces); n > 0; --n) {
        if (ARandom() % 3 == 0) {
            for (int digits = 1 + static_cast<int>(ARandom() % 8); digits > 0; --digits)
                text += static_cast<wchar_t>(L'0' + ARandom() % 10);
        } else {
            text += pieces[ARandom() % pieces.size()];
        }
    }
    return text;
}

std::wstring WithoutBlanksAndHyphens(std::wstring AText) {
    std::erase_if(AText, [](wchar_t c) { return c == L' ' || c == L'-'; });
    return AText;
}

TEST(PhonePatterns, EdgeCasesAgreeWithPcre2) {
    struct Case {
        std::wstring Text;
        bool Landline, Mobile;
    };
    const Case cases[] = {
        {L"", false, false},
        {L"1800123", true, false},          // 180 and four digits
        {L"18001234567", false, false},     // 180 and eight digits
        {L"180012", false, false},
        {L"131234", true, false},
        {L"1312345678", true, false},
        {L"13123456789", false, false},     // 13 and nine digits
        {L"1800 1234", true, false},        // two groups of four
        {L"98765432", true, false},
        {L" 9876-5432", true, false},       // each group may follow a separator, the first too
        {L"9876--5432", false, false},
        {L"98765432 ", false, false},
        {L"98765432\n", false, false},      // "$" is the end of the text
        {L"0298765432", true, false},
        {L"02 9876 5432", true, false},
        {L"0198765432", false, false},      // 1 is no area digit
        {L"(02)98765432", true, false},
        {L"(02) 9876-5432", true, false},
        {L"(0298765432", false, false},
        {L"02)98765432", false, false},
        {L"+61298765432", true, false},
        {L"(+612)98765432", true, false},
        {L"+61898765432", true, false},
        {L"+6198765432", false, false},
        {L"0412345678", false, true},
        {L"(04)12345678", false, true},
        {L"+61412345678", false, true},
        {L"(+614)12345678", false, true},
        {L"041234567", false, false},
        {L"04123456789", false, false},
        {L"(04 12345678", false, false},
        {L"0412345678\n", false, false},
        {L"04\u0661\u0662345678", false, false},  // Arabic-Indic digits are not [0-9]
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Landline().Match(c.Text), c.Landline) << WideToUtf8(c.Text);
        EXPECT_EQ(Mobile().Match(c.Text), c.Mobile) << WideToUtf8(c.Text);
        EXPECT_EQ(MatchesLandlinePattern(c.Text), c.Landline) << WideToUtf8(c.Text);
        EXPECT_EQ(MatchesMobilePattern(c.Text), c.Mobile) << WideToUtf8(c.Text);
    }
}

TEST(PhonePatterns, RandomTextsAgreeWithPcre2) {
    std::mt19937 random(28);
    int landlines = 0, mobiles = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::wstring text = RandomNumberText(random, 4);
        const bool landline = Landline().Match(text) == 1, mobile = Mobile().Match(text) == 1;
        landlines += landline;
        mobiles += mobile;
        ASSERT_EQ(MatchesLandlinePattern(text), landline) << WideToUtf8(text);
        ASSERT_EQ(MatchesMobilePattern(text), mobile) << WideToUtf8(text);
    }
    EXPECT_GT(landlines, 1000) << "the sample reaches the landline pattern's accepting paths";
    EXPECT_GT(mobiles, 100) << "the sample reaches the mobile pattern's accepting paths";
}

// The validator's verdict is the pattern's on the text without blanks and hyphens (trimmed first for a landline),
// texts too long to be any number included.
TEST(PhonePatterns, ValidatorVerdictsAgreeWithPcre2) {
    TVornPhoneValidator landline(phLandline), mobile(phMobile);
    std::mt19937 random(2028);
    int valid = 0;
    for (int i = 0; i < 50000; ++i) {
        const std::wstring text = RandomNumberText(random, 10);
        const bool expectedLandline = Landline().Match(WithoutBlanksAndHyphens(Trim(text))) == 1;
        const bool expectedMobile = Mobile().Match(WithoutBlanksAndHyphens(text)) == 1;
        valid += expectedLandline + expectedMobile;
        ASSERT_EQ(landline.Validate(text)->IsValid, expectedLandline) << WideToUtf8(text);
        ASSERT_EQ(mobile.Validate(text)->IsValid, expectedMobile) << WideToUtf8(text);
    }
    EXPECT_GT(valid, 500) << "the sample reaches valid numbers";
}

// The e-mail suggestion's first step: runs of at signs, then of full stops, as PCRE2's global replacement makes them.
TEST(EmailSuggestion, CollapsedRunsAgreeWithPcre2) {
    const pcre2::TPattern ats(pcre2::AtSignRunsPattern), dots(pcre2::FullStopRunsPattern);
    const std::wstring alphabet = L"@@@...a\n";
    std::mt19937 random(7);
    const std::vector<std::wstring> edges = {L"", L"@", L".", L"@@", L"..", L"a@@@b...c", L"@.@.@", L"..@@..", L"@@@@@@@@@"};
    for (int i = 0; i < 20000 + static_cast<int>(edges.size()); ++i) {
        std::wstring text;
        if (i < static_cast<int>(edges.size())) {
            text = edges[static_cast<std::size_t>(i)];
        } else {
            for (int n = static_cast<int>(random() % 16); n > 0; --n) text += alphabet[random() % alphabet.size()];
        }
        std::wstring collapsed = text;
        CollapseRuns(collapsed, L'@');
        ASSERT_EQ(collapsed, ats.ReplaceAll(text, U"@")) << WideToUtf8(text);
        const std::wstring expected = dots.ReplaceAll(collapsed, U".");
        CollapseRuns(collapsed, L'.');
        ASSERT_EQ(collapsed, expected) << WideToUtf8(text);
    }
}

}  // namespace
