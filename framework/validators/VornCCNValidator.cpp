/*
 * Checks payment card numbers and builds a suggestion of a length that suits the issuer.
 * ValidateNumber filters out separators, requires 8 to 19 digits, finds the issuer by the leading
 * digits and applies its length rule and, where the rule asks for it, the Luhn check. ValidateCard
 * runs this on the text as given, tries a filtered text if that fails, and then cuts or pads the
 * suggestion. The issuer is set even when the length is wrong, because that last step chooses its
 * lengths by it.
 */
#include "VornCCNValidator.h"

#include <initializer_list>

#include "VornStringValidator.h"

namespace vorn {

namespace {

// The first ADigits digits of a digit text as a number.
long long Lead(std::wstring_view ANumber, std::size_t ADigits) {
    // The caller makes sure that there are only digits. Leading zeros vanish in the number: 0604
    // comes out as 604.
    long long v = 0;
    for (std::size_t i = 0; i < ADigits && i < ANumber.size(); ++i) v = v * 10 + (ANumber[i] - L'0');
    return v;
}

bool InList(long long AValue, std::initializer_list<long long> AList) {
    for (const long long v : AList)
        if (v == AValue) return true;
    return false;
}

// Lengths takes precedence over MinLength and MaxLength, which are 0 in the rules that use it.
struct TIssuerRule {
    TCCIssuer Issuer;
    bool Active;
    int MinLength, MaxLength;
    std::initializer_list<int> Lengths;  // when not empty, exactly these
    bool Luhn;
};

// The first rule whose leading digits fit, in the order of the issuer table; nullptr for none.
const TIssuerRule* FindRule(std::wstring_view N) {
    // FindRule refers to these entries by position, so a new or moved entry means changing the
    // indexes below as well.
    static const TIssuerRule rules[] = {
        {cciAmericanExpress, true, 15, 15, {}, true},        // 0
        {cciBankcard, false, 16, 16, {}, true},              // 1
        {cciChinaUnionPay, true, 16, 19, {}, false},         // 2
        {cciDinersClubCarteBlanche, true, 14, 14, {}, true}, // 3
        {cciDinersClubEnRoute, false, 15, 15, {}, false},    // 4
        {cciDinersClubInternational, true, 14, 14, {}, true},// 5
        {cciDiscoverCard, true, 16, 16, {}, true},           // 6
        {cciInstaPayment, true, 16, 16, {}, true},           // 7
        {cciJCB, true, 16, 16, {}, true},                    // 8
        {cciLaser, true, 16, 19, {}, true},                  // 9
        {cciMaestro, true, 12, 19, {}, true},                // 10
        {cciLaserOrMaestro, true, 12, 19, {}, true},         // 11
        {cciMasterCard, true, 16, 16, {}, true},             // 12
        {cciSolo, false, 0, 0, {16, 18, 19}, true},          // 13
        {cciSwitch, false, 0, 0, {16, 18, 19}, true},        // 14
        {cciMaestroOrSwitch, true, 12, 19, {}, true},        // 15
        {cciVisa, true, 0, 0, {13, 16}, true},               // 16
        {cciVisaElectron, true, 16, 16, {}, true},           // 17
    };
    const long long f2 = Lead(N, 2), f3 = Lead(N, 3), f4 = Lead(N, 4), f6 = Lead(N, 6);
    // The tests run from top to bottom and the first hit wins, so their order is part of the
    // rules.
    if (f2 == 34 || f2 == 37) return &rules[0];
    if ((f6 >= 560221 && f6 <= 560225) || f4 == 5610) return &rules[1];
    // The range 622126 to 622925 is left out here so that it reaches the Discover test below:
    // 622200 goes there, 621000 stays here.
    if (f2 == 62 && !(f6 >= 622126 && f6 <= 622925)) return &rules[2];
    if (f3 >= 300 && f3 <= 305) return &rules[3];
    if (f4 == 2014 || f4 == 2149) return &rules[4];
    if (f2 == 36) return &rules[5];
    if (f4 == 6011 || (f6 >= 622126 && f6 <= 622925) || (f3 >= 644 && f3 <= 649) || f2 == 65) return &rules[6];
    if (f3 >= 637 && f3 <= 639) return &rules[7];
    if (f4 >= 3528 && f4 <= 3589) return &rules[8];
    if (InList(f4, {6706, 6709, 6771})) return &rules[9];
    // 604 stands for numbers that begin with 0604, as the leading zero is lost in f4.
    if (InList(f4, {604, 5018, 5020, 5038, 5893, 6761, 6762, 6763})) return &rules[10];
    if (f4 == 6304) return &rules[11];
    if (f2 >= 51 && f2 <= 55) return &rules[12];
    if (InList(f4, {6334, 6767})) return &rules[13];
    // Must come before the Visa test, whose range 4000 to 4999 also holds 4903, 4905, 4911 and
    // 4936.
    if (InList(f4, {4903, 4905, 4911, 4936, 6333}) || InList(f6, {564182, 633110})) return &rules[14];
    if (f4 == 6759) return &rules[15];
    const bool electron4 = InList(f4, {4026, 4405, 4508, 4844, 4913, 4917});
    // The electron prefixes lie inside the same range and are excluded by hand: 4111 ends here,
    // 4026 and 417500 in the next test.
    if (f4 >= 4000 && f4 <= 4999 && !electron4 && f6 != 417500) return &rules[16];
    if (electron4 || f6 == 417500) return &rules[17];
    return nullptr;
}

bool LengthFits(const TIssuerRule& ARule, int ALength) {
    if (ARule.Lengths.size() == 0) return ALength >= ARule.MinLength && ALength <= ARule.MaxLength;
    for (const int l : ARule.Lengths)
        if (l == ALength) return true;
    return false;
}

bool IsCardDigits(std::wstring_view N) {
    // The lower bound also guarantees a first digit for the industry and six digits for the
    // longest prefix that FindRule compares.
    if (N.size() < 8 || N.size() > 19) return false;
    for (const wchar_t c : N)
        if (c < L'0' || c > L'9') return false;
    return true;
}

}  // namespace

int TVornCCNValidator::LuhnRemainder(std::wstring_view ADigits) {
    // Works from the right, where the check digit counts once and every second digit is doubled.
    // For 59 the 9 stays, the 5 becomes 10 and less 9 gives 1; the sum 10 leaves 0, which is a
    // valid number.
    int sum = 0;
    bool twice = false;
    for (auto it = ADigits.rbegin(); it != ADigits.rend(); ++it) {
        int d = *it - L'0';
        if (twice) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10;
}

std::unique_ptr<TVornCCNValidationResult> TVornCCNValidator::ValidateNumber(const std::wstring& AValue) {
    const std::wstring N = TVornStringValidator(L" -", false).Filter(AValue);
    auto result = std::make_unique<TVornCCNValidationResult>();
    result->IsValid = IsCardDigits(N);
    result->Suggestion = N;
    if (!result->IsValid) return result;
    // The first digit, 0 to 9, is cast directly, so the enumeration's values must follow the
    // digits.
    result->MajorIndustry = static_cast<TCCMajorIndustryType>(N[0] - L'0');
    // Stays true for a number without a matching rule, so an unknown issuer is accepted on the
    // Luhn check alone.
    bool luhn = true;
    if (const TIssuerRule* rule = FindRule(N)) {
        result->Issuer = rule->Issuer;
        result->IsActiveIssuer = rule->Active;
        // A wrong length only clears IsValid; the result keeps the issuer that was found.
        if (!LengthFits(*rule, static_cast<int>(N.size()))) result->IsValid = false;
        luhn = rule->Luhn;
    }
    if (result->IsValid && luhn) result->IsValid = LuhnRemainder(N) == 0;
    return result;
}

std::unique_ptr<TVornCCNValidationResult> TVornCCNValidator::ValidateCard(const std::wstring& AValue) const {
    auto R = ValidateNumber(AValue);
    // Replaces the filtered number that ValidateNumber proposed, so that a valid input starts from
    // its own text.
    R->Suggestion = AValue;
    if (!R->IsValid) {
        R->Suggestion = TVornStringValidator(L"01234567890- ", true).Filter(AValue);
        // The filtered text is judged anew, so an input with stray characters becomes valid if its
        // remaining digits pass.
        R->IsValid = ValidateNumber(R->Suggestion)->IsValid;
    }
    std::wstring& s = R->Suggestion;
    const int L = static_cast<int>(s.size());
    int P = 0;
    // Too short a text only records the missing count in P; too long a text is cut at once through
    // the reference s, which changes the result itself.
    const auto fit = [&](int AMin, int AMax) {
        if (L < AMin) P = AMin - L;
        if (L > AMax) s.resize(static_cast<std::size_t>(AMax));
    };
    switch (R->Issuer) {
        case cciAmericanExpress: case cciDinersClubEnRoute: fit(15, 15); break;
        case cciBankcard: case cciDiscoverCard: case cciInstaPayment: case cciJCB: case cciMasterCard:
        case cciVisaElectron: fit(16, 16); break;
        case cciChinaUnionPay: case cciLaser: fit(16, 19); break;
        case cciDinersClubCarteBlanche: case cciDinersClubInternational: fit(14, 14); break;
        case cciMaestro: case cciLaserOrMaestro: case cciMaestroOrSwitch: fit(12, 19); break;
        case cciSolo: case cciSwitch:
            // The lengths 16, 18 and 19 are not one range, so fit cannot serve here: 17 gets one
            // more character to reach 18, and 15 gets one to reach 16.
            if (L != 16 && L != 18 && L != 19) {
                if (L <= 15) P = 16 - L;
                else if (L == 17) P = 1;
                else if (L > 19) s.resize(19);
            }
            break;
        case cciVisa:
            if (L != 13 && L != 16) {
                if (L <= 12) P = 13 - L;
                else if (L > 16) s.resize(16);
            }
            break;
        // Without a known issuer the general bounds of IsCardDigits apply.
        default: fit(8, 19); break;
    }
    // Each missing place is shown as an X: 13 digits that begin with 34 get two of them to reach
    // 15. IsValid is already settled and does not change with the padding.
    if (P > 0) s.append(static_cast<std::size_t>(P), L'X');
    return R;
}

}  // namespace vorn
