/*
 * Checks the string, e-mail, phone, card and data set validators by the verdict and the suggested
 * text they return. The table tests mostly pass their inputs through Check, which reduces a result
 * to a TVerdict that can be compared and printed; the card test reads the fuller result of
 * ValidateCard, and one e-mail test compares the scan with a regular expression on random texts.
 * The data set tests take their records from Contacts or an SQLite table, register validation
 * fields, then validate and collect the failures that the callback receives. Those failures are
 * compared as a list, so their order counts as well as their content.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "VornCCNValidator.h"
#include "VornDataSetValidator.h"
#include "VornEmailValidator.h"
#include "VornPhoneValidator.h"
#include "VornStringValidator.h"

#ifndef _WIN32
#include <filesystem>

#include "VornSQLiteDataSet.h"
#endif

using namespace vorn;

namespace {

// The two parts of a validator's result that the tables compare. The defaulted equality compares
// both members, so a right verdict with a wrong suggestion still fails a test.
struct TVerdict {
    bool IsValid;
    std::wstring Suggestion;
    bool operator==(const TVerdict&) const = default;
};

// GoogleTest finds this operator when an expectation fails and prints the verdict as readable text
// instead of raw bytes. The suggestion goes through WideToUtf8 because AOut is a narrow stream.
std::ostream& operator<<(std::ostream& AOut, const TVerdict& AVerdict) {
    return AOut << (AVerdict.IsValid ? "valid " : "invalid ") << WideToUtf8(AVerdict.Suggestion);
}

// Calls through the interface, so one helper serves the different validators. It copies the two
// values out, and the result object itself is gone when Check returns.
TVerdict Check(IVornValidator& AValidator, const std::wstring& AValue) {
    const auto result = AValidator.Validate(AValue);
    return {result->IsValid, result->Suggestion};
}

// With false the listed characters are forbidden, with true they are the ones allowed. In both
// cases the suggestion is the input without the offending characters: "12 34-56" loses its blank
// and hyphen and becomes "123456", and "a1b2" keeps "12". An input that loses nothing is valid,
// the empty text included.
TEST(StringValidator, WhitelistAndBlacklist) {
    TVornStringValidator blacklist(L" -", false);
    EXPECT_EQ(Check(blacklist, L"12 34-56"), (TVerdict{false, L"123456"}));
    EXPECT_EQ(Check(blacklist, L"123456"), (TVerdict{true, L"123456"}));
    TVornStringValidator whitelist(L"0123456789", true);
    EXPECT_EQ(Check(whitelist, L""), (TVerdict{true, L""}));
    EXPECT_EQ(Check(whitelist, L"a1b2"), (TVerdict{false, L"12"}));
    TVornStringValidator cased(L"abc", true);
    EXPECT_EQ(Check(cased, L"aBc"), (TVerdict{false, L"ac"})) << "characters compare exactly";
}

TEST(EmailValidator, VerdictsAndSuggestions) {
    TVornEmailValidator email;
    // 243 letters and the 12 characters of "@example.com" make 255, one more than the limit. The
    // shape of the address is fine, so its refusal comes from the length.
    const std::wstring long255 = std::wstring(243, L'a') + L"@example.com";
    ASSERT_EQ(long255.size(), 255u);
    struct Case {
        std::wstring Input;
        TVerdict Expected;
    };
    const Case cases[] = {
        {L"john.smith@example.com", {true, L"john.smith@example.com"}},
        {L"o'brien+tag@mail-1.example.com.au", {true, L"o'brien+tag@mail-1.example.com.au"}},
        {L"abc", {false, L""}},
        {L"a@b@c", {false, L""}},
        {L".abc.@def", {false, L"abc@def.com"}},
        {L"j\u00f6hn doe@example.com", {false, L"jhndoe@example.com"}},
        {L"user@localhost", {false, L"user@localhost.com"}},
        {L"a@@b..com", {false, L"a@b.com"}},
        {L"@example.com", {false, L"X@example.com"}},
        {L"a@.net", {false, L"a@net"}},
        {L"a@", {false, L"a@X.com"}},
        {L".@.", {false, L"X@X.com"}},
        {L"a.@b.", {false, L"a@b"}},
        {L"-a@b.com", {false, L"-a@b.com"}},
        {L"a@b-.com", {false, L"a@b-.com"}},
        {L"a@b-c-d.com", {false, L"a@b-c-d.com"}},    // a one-character run between hyphens
        {L"a@bc-cd-de.com", {true, L"a@bc-cd-de.com"}},
        {L"a@b.c-d", {false, L"a@b.c-d"}},            // the last part is letters and digits only
        {L"@@a.b", {true, L"X@a.b"}},                 // the pattern takes any first character
        {L"a@b.com\n", {false, L"a@b.com"}},
        {long255, {false, std::wstring(243, L'a') + L"@example.co"}},  // cut to 254 first
    };
    for (const Case& c : cases) EXPECT_EQ(Check(email, c.Input), c.Expected) << WideToUtf8(c.Input);
}

// An address that begins with a character beyond U+FFFF gets one verdict in both builds (the character is one, held
// as a surrogate pair where wchar_t has 16 bits), and the length limit counts UTF-16 units in both.
TEST(EmailValidator, CharactersBeyondTheBasicPlaneAreOneCharacter) {
    // One element where wchar_t has 32 bits and two where it has 16, so size() would differ
    // between the builds. The assertion below therefore counts with Utf16Length.
    const std::wstring emoji = L"\U0001F600";
    ASSERT_EQ(Utf16Length(emoji), 2u);
    // The first half of a surrogate pair with no second half after it. It stands for one character
    // at the start of an address, just as a whole pair does.
    std::wstring lone(1, static_cast<wchar_t>(0xD83D));
    struct Case {
        std::wstring Input;
        bool Valid;
    };
    // The free first character may be anything but a full stop or a hyphen, so one emoji passes
    // there, while a second one, or one after "a", falls under the stricter rule for the rest and
    // is refused. For the length, the emoji counts 2: 2 + 240 + 12 is 254 and passes, 2 + 241 + 12
    // is 255 and does not.
    const Case cases[] = {
        {emoji + L"abc@example.com", true},
        {emoji + L"@example.com", true},
        {emoji + L".abc@example.com", true},
        {emoji + emoji + L"@example.com", false},
        {L"a" + emoji + L"@example.com", false},
        {L"abc@" + emoji + L".com", false},
        {lone + L"abc@example.com", true},
        {emoji + std::wstring(240, L'a') + L"@example.com", true},   // 254 UTF-16 units
        {emoji + std::wstring(241, L'a') + L"@example.com", false},  // 255
    };
    TVornEmailValidator email;
    for (const Case& c : cases) EXPECT_EQ(email.Validate(c.Input)->IsValid, c.Valid) << WideToUtf8(c.Input);
}

// "$" is the end of the text for every validator, in both builds: a final line break is not ignored (PCRE's "$"
// would match before it). Only where a validator trims its input first, as the landline check does, is it gone.
TEST(Validators, DollarIsTheEndOfTheText) {
    TVornEmailValidator email;
    TVornPhoneValidator mobile(phMobile), landline(phLandline), both(phLandline | phMobile);
    struct Case {
        // A pointer to the interface lets one table mix e-mail and phone validators. The objects
        // pointed to are the locals above, which outlive the table.
        IVornValidator* Validator;
        std::wstring Input;
        TVerdict Expected;
    };
    const Case cases[] = {
        {&email, L"a@b.com\n", {false, L"a@b.com"}},
        {&email, L"a@b.com\r\n", {false, L"a@b.com"}},
        {&mobile, L"0412345678\n", {false, L"0412345678"}},
        {&mobile, L"0412 345 678\r\n", {false, L"0412345678"}},
        {&mobile, L"0412345678", {true, L"0412345678"}},
        {&both, L"0412345678\n", {false, L"0412345678"}},
        {&landline, L"02 9876 5432\n", {true, L"02987654"}},
        {&landline, L"98765432\n", {true, L"98765432"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(*c.Validator, c.Input), c.Expected) << WideToUtf8(c.Input);
}

// The scan decides exactly what the address pattern decides: compared with a backtracking engine on random short
// texts over the characters that matter (short, so that the engine finishes quickly).
TEST(EmailValidator, ScanAgreesWithThePattern) {
    // The pattern is anchored at both ends, so regex_search below can succeed on nothing less than
    // the whole text.
    const std::wregex pattern(
        L"^[^\\.\\-](([\\.\\-]?[a-zA-Z0-9!#$%&'*+\\-/=?^_`{|}~]{1,})*)@([a-zA-Z0-9](\\-[a-zA-Z0-9])?){1,}\\.(([a-zA-Z0-9]"
        L"(\\-[a-zA-Z0-9])?){1,}\\.)*[a-zA-Z0-9]{1,}$");
    // The free alphabet mixes characters the pattern takes with a blank and an accented letter
    // that it takes in the first place alone. It has no line break, so the engine's own reading of
    // "$" before one cannot affect the comparison. The domain alphabet repeats no special
    // character but the hyphen, whose position decides whether a label is accepted.
    const std::wstring alphabet = L"aZ9-.@!_ \u00e9", domain = L"aZ9-";
    // A fixed seed gives the same sequence of texts in every run, so a disagreement can be
    // reproduced.
    std::mt19937 random(3);
    // Starts with ALength placeholder letters and overwrites each with a random character of
    // AFrom. A length of 0 gives an empty text, which the free half of the sample can draw.
    const auto pick = [&](const std::wstring& AFrom, std::size_t ALength) {
        std::wstring text(ALength, L'a');
        for (wchar_t& c : text) c = AFrom[random() % AFrom.size()];
        return text;
    };
    int matches = 0;
    for (int i = 0; i < 40000; ++i) {
        // Half free text, half shaped like an address (local part, labels, top part) with one character changed.
        std::wstring text;
        if (i % 2 == 0) {
            text = pick(alphabet, random() % 13);
        } else {
            // Builds one to four local characters, an at sign, one or two labels of one to four
            // characters with a full stop after each, and a top part of one or two characters. The
            // longest result is 4 + 1 + 2 * 5 + 2 = 17 characters, short enough for the
            // backtracking engine.
            text = pick(alphabet, 1 + random() % 4) + L"@";
            for (int labels = 1 + random() % 2; labels > 0; --labels) text += pick(domain, 1 + random() % 4) + L".";
            text += pick(L"aZ9", 1 + random() % 2);
            // Half of the shaped texts get one character replaced, which yields near misses. The
            // text has at least five characters here, so the modulo never divides by zero.
            if (random() % 2) text[random() % text.size()] = alphabet[random() % alphabet.size()];
        }
        const bool expected = std::regex_search(text, pattern);
        matches += expected;
        ASSERT_EQ(MatchesEmailPattern(text), expected) << WideToUtf8(text);
    }
    // Two matchers that refused everything would agree as well, so the test also demands a minimum
    // number of accepted texts.
    EXPECT_GT(matches, 100) << "the sample reaches the accepting paths";
}

// The constructor takes a set of flags: two can be joined with "|", and with 0 even a plausible
// number is refused. The verdict is taken before the suggestion is cut to length, so "02 9876
// 5432" is valid while its suggestion stops at eight characters, "02987654". Numbers that are too
// short are filled with X: "131" becomes "131XXX", six characters, and "9876543" becomes
// "9876543X", eight.
TEST(PhoneValidator, LandlinesMobilesAndBoth) {
    TVornPhoneValidator landline(phLandline), mobile(phMobile), both(phLandline | phMobile), none(0);
    struct Case {
        TVornPhoneValidator* Validator;
        std::wstring Input;
        TVerdict Expected;
    };
    const Case cases[] = {
        {&landline, L"02 9876 5432", {true, L"02987654"}},
        {&landline, L"(02) 9876-5432", {true, L"02987654"}},
        {&landline, L"+61298765432", {true, L"6129876543"}},
        {&landline, L"9876 5432", {true, L"98765432"}},
        {&landline, L"9876543", {false, L"9876543X"}},
        {&landline, L"13 1234", {true, L"131234"}},
        {&landline, L"131", {false, L"131XXX"}},
        {&landline, L"1800 123 456", {true, L"18001234"}},
        {&landline, L"13123456789012", {false, L"1312345678"}},
        {&landline, L"5", {false, L""}},
        {&mobile, L"0412 345 678", {true, L"0412345678"}},
        {&mobile, L"+61412345678", {true, L"0441234567"}},
        {&mobile, L"123456789", {false, L"043456789X"}},
        {&mobile, L"12345678", {false, L"0412345678"}},
        {&mobile, L"5", {false, L""}},
        {&both, L"0412 345 678", {true, L"0412345678"}},
        {&both, L" 9876 5432 ", {true, L"98765432"}},
        {&none, L" 0412 ", {false, L"0412"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(*c.Validator, c.Input), c.Expected) << WideToUtf8(c.Input);
}

TEST(CCNValidator, IssuersLengthsAndCheckDigit) {
    TVornCCNValidator card;
    struct Case {
        std::wstring Input;
        bool IsValid;
        std::wstring Suggestion;
        TCCIssuer Issuer;
        TCCMajorIndustryType Industry;
        bool Active;
    };
    // The suggestion is cut or filled to a length that suits the issuer, and separators count
    // towards it: "4111 1111 1111 1111" is valid, yet its suggestion ends after sixteen characters
    // as "4111 1111 1111 1". A wrong check digit is not repaired, so "4111111111111112" comes back
    // as it was. An unknown issuer does not make a number invalid, as the one with full stops
    // shows.
    const Case cases[] = {
        {L"4111111111111111", true, L"4111111111111111", cciVisa, ccmitBankingAndFinancial, true},
        {L"4111111111111112", false, L"4111111111111112", cciVisa, ccmitBankingAndFinancial, true},
        {L"378282246310005", true, L"378282246310005", cciAmericanExpress, ccmitTravelAndEntertainment, true},
        {L"3782822463100051", false, L"378282246310005", cciAmericanExpress, ccmitTravelAndEntertainment, true},
        {L"4111 1111 1111 1111", true, L"4111 1111 1111 1", cciVisa, ccmitBankingAndFinancial, true},
        {L"4111-1111-1111-1111", true, L"4111-1111-1111-1", cciVisa, ccmitBankingAndFinancial, true},
        {L"62000000000000001", true, L"62000000000000001", cciChinaUnionPay, ccmitMerchAndBankingFinancial, true},
        {L"4111.1111.1111.1111", true, L"4111111111111111", cciUnknown, ccmitUnknown, false},
        {L"1234567", false, L"1234567X", cciUnknown, ccmitUnknown, false},
        {L"4026000000000", false, L"4026000000000XXX", cciVisaElectron, ccmitBankingAndFinancial, true},
        {L"4903000000000000", true, L"4903000000000000", cciSwitch, ccmitBankingAndFinancial, false},
        {L"6011111111111117", true, L"6011111111111117", cciDiscoverCard, ccmitMerchAndBankingFinancial, true},
        {L"6221260000000000", true, L"6221260000000000", cciDiscoverCard, ccmitMerchAndBankingFinancial, true},
        {L"5555555555554444", true, L"5555555555554444", cciMasterCard, ccmitBankingAndFinancial2, true},
        {L"060400000000", true, L"060400000000", cciMaestro, ccmitIOSTC68, true},
        {L"30569309025904", true, L"30569309025904", cciDinersClubCarteBlanche, ccmitTravelAndEntertainment, true},
        {L"201400000000000", true, L"201400000000000", cciDinersClubEnRoute, ccmitAirlines2, false},
        {L"63340000000000000", false, L"63340000000000000X", cciSolo, ccmitMerchAndBankingFinancial, false},
        {L"411111111111", false, L"411111111111X", cciVisa, ccmitBankingAndFinancial, true},
    };
    for (const Case& c : cases) {
        // ValidateCard is called directly because the issuer, industry and active flag are not
        // part of what Check keeps.
        const auto r = card.ValidateCard(c.Input);
        EXPECT_EQ(r->IsValid, c.IsValid) << WideToUtf8(c.Input);
        EXPECT_EQ(r->Suggestion, c.Suggestion) << WideToUtf8(c.Input);
        EXPECT_EQ(r->Issuer, c.Issuer) << WideToUtf8(c.Input);
        EXPECT_EQ(r->MajorIndustry, c.Industry) << WideToUtf8(c.Input);
        EXPECT_EQ(r->IsActiveIssuer, c.Active) << WideToUtf8(c.Input);
    }
    // The last digit is the check digit. With 0 in its place the Luhn sum of 7992739871 is 67,
    // which leaves 7; with 3 it is 70, which leaves 0, the remainder of a correct number.
    EXPECT_EQ(TVornCCNValidator::LuhnRemainder(L"79927398713"), 0);
    EXPECT_EQ(TVornCCNValidator::LuhnRemainder(L"79927398710"), 7);
    // Through the common interface the card verdict comes back too.
    IVornValidator& general = card;
    EXPECT_TRUE(general.Validate(L"4111111111111111")->IsValid);
}

// ----- the data set validator

std::unique_ptr<TVornMemDataSet> Contacts() {
    // Three records whose EMailAddress lacks a top part and so fails in each of them. Card is
    // valid, null and too short in turn, and Mail is valid, null and blank. E*Mail and Locked hold
    // "bad" throughout, so a test notices at once whether they were looked at.
    auto ds = std::make_unique<TVornMemDataSet>();
    // The fourth value marks Locked as read-only, which the record walk is expected to skip. The
    // field named E*Mail is there to be both a literal name and a regular expression.
    ds->FieldDefs() = {{L"Name", ftString, 20}, {L"EMailAddress", ftString, 80}, {L"Mail", ftString, 80},
                       {L"Card", ftString, 30}, {L"E*Mail", ftString, 80}, {L"Locked", ftString, 80, true}};
    ds->AppendRecord({std::wstring(L"Ann"), std::wstring(L"ann@x"), std::wstring(L"ann@example.com"),
                      std::wstring(L"4111111111111111"), std::wstring(L"bad"), std::wstring(L"bad")});
    ds->AppendRecord({std::wstring(L"Bob"), std::wstring(L"bob@x"), std::monostate{}, std::monostate{},
                      std::wstring(L"bad"), std::wstring(L"bad")});
    ds->AppendRecord({std::wstring(L"Cy"), std::wstring(L"cy@x"), std::wstring(L"  "), std::wstring(L"1234"),
                      std::wstring(L"bad"), std::wstring(L"bad")});
    ds->Open();
    return ds;
}

// What a callback saw of one failure, copied out so that it can be compared after the validation
// has finished. RowAt is the row number the validator reported.
struct TReport {
    std::wstring FieldName;
    int RowAt;
    std::wstring Suggestion;
    bool operator==(const TReport&) const = default;
};

std::ostream& operator<<(std::ostream& AOut, const TReport& AReport) {
    return AOut << WideToUtf8(AReport.FieldName) << "@" << AReport.RowAt << ":" << WideToUtf8(AReport.Suggestion);
}

// A pattern is searched for anywhere in the field name and case counts, so "Mail" is found in
// "EMailAddress" but not in "mail". As an expression "E*Mail" means any number of E's and then
// "Mail", which also finds "EMailAddress".
TEST(DataSetValidator, FieldPatterns) {
    EXPECT_TRUE(TVornDataSetValidator::MatchesFieldPattern(L"Mail", L"Mail"));
    EXPECT_TRUE(TVornDataSetValidator::MatchesFieldPattern(L"Mail", L"EMailAddress"));
    EXPECT_FALSE(TVornDataSetValidator::MatchesFieldPattern(L"Mail", L"mail"));
    EXPECT_TRUE(TVornDataSetValidator::MatchesFieldPattern(L"E*Mail", L"EMailAddress"));
    EXPECT_TRUE(TVornDataSetValidator::MatchesFieldPattern(L".ame", L"Name"));
    EXPECT_THROW(TVornDataSetValidator::MatchesFieldPattern(L"(", L"Name"), std::regex_error);

    auto ds = Contacts();
    std::vector<std::wstring> seen;
    TVornDataSetValidator validator(ds.get(), false, [&](TVornDataSetValidationResult& R) { seen.push_back(R.FieldName); });
    validator.AddValidationField(L"E*Mail", std::make_unique<TVornEmailValidator>());
    validator.Validate();
    // Taken as an expression, the pattern would also match EMailAddress, whose values are invalid
    // and would be reported too. Three entries, one for each record, show that the exact name shut
    // the other fields out.
    EXPECT_EQ(seen, (std::vector<std::wstring>(3, L"E*Mail"))) << "a field named like the pattern is the only match";
}

// A validation field keeps its pattern's compiled expression: it decides as MatchesFieldPattern does, and after its
// pattern changes it decides by the new one.
TEST(DataSetValidator, ValidationFieldFollowsItsPattern) {
    // Matching looks at names alone, so the field needs no validator here.
    TValidationField field(L"E*Mail", nullptr);
    const std::wstring names[] = {L"EMail", L"EMailAddress", L"E*Mail", L"Mail", L"Name", L"Card", L"Cards"};
    for (const std::wstring pattern : {L"E*Mail", L"Card", L".ame", L"Mail"}) {
        // FieldName is assigned while the expression for the previous pattern may still be kept,
        // so each round after the first checks that the old one is no longer used.
        field.FieldName = pattern;
        for (const std::wstring& name : names)
            EXPECT_EQ(field.Matches(name), TVornDataSetValidator::MatchesFieldPattern(pattern, name))
                << WideToUtf8(pattern) << " " << WideToUtf8(name);
    }
    // Assigning a malformed pattern raises nothing. The error appears when a name that differs
    // from the pattern has to be matched by the expression.
    field.FieldName = L"(";
    EXPECT_TRUE(field.Matches(L"(")) << "a name equal to the pattern needs no expression";
    EXPECT_THROW(field.Matches(L"Name"), std::regex_error);
}

TEST(DataSetValidator, WalksTheRecordsAndReportsEachFailure) {
    auto ds = Contacts();
    std::vector<TReport> reports;
    const auto callback = [&](TVornDataSetValidationResult& R) {
        EXPECT_FALSE(R.IsValid);
        reports.push_back({R.FieldName, R.RowAt, R.Suggestion});
    };
    TVornDataSetValidator all(ds.get(), false, callback);
    all.AddValidationField(L"EMailAddress", std::make_unique<TVornEmailValidator>());
    all.AddValidationField(L"Card", std::make_unique<TVornCCNValidator>());
    // Locked holds an invalid address in each record, so its absence from the reports proves that
    // the field was skipped and not found valid.
    all.AddValidationField(L"Locked", std::make_unique<TVornEmailValidator>());
    EXPECT_FALSE(all.Validate()->IsValid);
    EXPECT_EQ(reports, (std::vector<TReport>{{L"EMailAddress", 0, L"ann@x.com"},
                                             {L"EMailAddress", 1, L"bob@x.com"},
                                             {L"EMailAddress", 2, L"cy@x.com"},
                                             {L"Card", 2, L"1234XXXX"}}))
        << "empty, null and read-only fields are skipped";
    EXPECT_TRUE(ds->Eof()) << "the walk ends at the end";

    reports.clear();
    // The walk above moved the data set itself and left it at its end, so it is put back on the
    // first record before the next walk.
    ds->First();
    // With true the validation stops at the first failure: one report, although the two records
    // after it have invalid addresses as well.
    TVornDataSetValidator first(ds.get(), true, callback);
    first.AddValidationField(L"EMailAddress", std::make_unique<TVornEmailValidator>());
    EXPECT_FALSE(first.Validate()->IsValid);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(ds->RecNo(), 0) << "the data set stays where the walk ended";

    // While inserting, only the current record is checked.
    reports.clear();
    // The same validator reported four failures over the stored records. During the insert it
    // reports the new address alone, and the record's unset fields are skipped as empty.
    ds->Insert();
    ds->FieldByName(L"EMailAddress").SetAsString(L"new@");
    EXPECT_FALSE(all.Validate()->IsValid);
    EXPECT_EQ(reports, (std::vector<TReport>{{L"EMailAddress", 0, L"new@X.com"}}));
    // Drops the record being inserted, so that the data set is not left in the middle of an edit.
    ds->Cancel();

    // No data set, or an empty one: valid, nothing reported.
    reports.clear();
    TVornDataSetValidator none(nullptr, false, callback);
    EXPECT_TRUE(none.Validate()->IsValid);
    TVornMemDataSet empty;
    empty.FieldDefs() = {{L"EMailAddress", ftString, 80}};
    empty.Open();
    // Gives the existing validator another data set. Its fields stay registered, and those with no
    // counterpart in the new one, Card and Locked, do no harm.
    all.SetDataSet(&empty);
    EXPECT_TRUE(all.Validate()->IsValid);
    EXPECT_TRUE(reports.empty());
}

TEST(DataSetValidator, OneFieldOfTheCurrentRecord) {
    auto ds = Contacts();
    std::vector<TReport> reports;
    TVornDataSetValidator validator(ds.get(), false, [&](TVornDataSetValidationResult& R) {
        reports.push_back({R.FieldName, R.RowAt, R.Suggestion});
    });
    validator.AddValidationField(L"Card", std::make_unique<TVornCCNValidator>());
    // A card number is judged on its display text.
    ds->FieldByName(L"Card").OnGetText = [](const TField&, std::wstring& AText, bool ADisplay) {
        if (ADisplay) AText = L"4111 1111 1111 1112";
    };
    const auto r = validator.ValidateField(L"Card");
    EXPECT_FALSE(r->IsValid);
    EXPECT_EQ(r->Suggestion, L"4111 1111 1111 1");
    // The row reported here is 1, whereas the walk over the records in the test above counts from
    // 0.
    EXPECT_EQ(reports, (std::vector<TReport>{{L"Card", 1, L"4111 1111 1111 1"}}));
    EXPECT_TRUE(validator.ValidateField(L"Name")->IsValid) << "no validation field matches";
    EXPECT_TRUE(validator.ValidateField(L"")->IsValid);

    // "Ca" is found in "Card", so two validation fields now match the one name. This is refused
    // with an exception when the field is validated, not when the second pattern is added.
    validator.AddValidationField(L"Ca", std::make_unique<TVornStringValidator>(L"0123456789", true));
    // The exception is caught by hand because its message is checked too. ADD_FAILURE marks the
    // test as failed if the call returns normally.
    try {
        validator.ValidateField(L"Card");
        ADD_FAILURE() << "no exception";
    } catch (const EVornDataSetValidatorException& e) {
        EXPECT_EQ(e.Message(), L"\"Card\" exists in multiple validation fields.");
    }
}

#ifndef _WIN32
TEST(DataSetValidator, OverAnSQLiteTable) {
    // The random number in the name keeps test runs on one machine from using the same file.
    const auto file = std::filesystem::temp_directory_path() / ("vorn_validate_" + std::to_string(std::random_device()()) + ".db");
    {
        // The block ends the lives of the data set and then the database before the file is
        // removed below. The data set is declared second because it works on the database and has
        // to go first.
        TVornSQLiteDatabase db(Utf8ToWide(file.string()));
        db.Execute(L"CREATE TABLE contacts (Name TEXT, Phone VARCHAR(20));"
                   L"INSERT INTO contacts VALUES ('Ann', '02 9876 5432'), ('Bob', '9876543'), ('Cy', NULL);");
        TVornSQLiteDataSet ds(db);
        ds.SetTableName(L"contacts");
        ds.Open();
        std::vector<TReport> reports;
        TVornDataSetValidator validator(&ds, false, [&](TVornDataSetValidationResult& R) {
            reports.push_back({R.FieldName, R.RowAt, R.Suggestion});
        });
        validator.AddValidationField(L"Phone", std::make_unique<TVornPhoneValidator>(phLandline));
        EXPECT_FALSE(validator.Validate()->IsValid);
        // The first number is valid and the third is null and skipped, so one report remains, for
        // row 1, with the seven digits filled up to eight.
        EXPECT_EQ(reports, (std::vector<TReport>{{L"Phone", 1, L"9876543X"}}));
    }
    std::filesystem::remove(file);
}
#endif

}  // namespace
