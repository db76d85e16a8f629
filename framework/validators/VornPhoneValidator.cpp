#include "VornPhoneValidator.h"

#include <array>

namespace vorn {

namespace {

bool IsDigit(wchar_t C) { return C >= L'0' && C <= L'9'; }

bool AllDigits(std::wstring_view AText) {
    for (const wchar_t c : AText)
        if (!IsDigit(c)) return false;
    return true;
}

// AText is APrefix followed by ADigits digits and nothing else.
bool IsPrefixAndDigits(std::wstring_view AText, std::wstring_view APrefix, std::size_t ADigits) {
    return AText.size() == APrefix.size() + ADigits && AText.starts_with(APrefix) && AllDigits(AText.substr(APrefix.size()));
}

// AText is APrefix followed by AMin to AMax digits.
bool IsPrefixAndDigits(std::wstring_view AText, std::wstring_view APrefix, std::size_t AMin, std::size_t AMax) {
    return AText.size() >= APrefix.size() + AMin && AText.size() <= APrefix.size() + AMax && AText.starts_with(APrefix) &&
           AllDigits(AText.substr(APrefix.size()));
}

// ([ \-]?[0-9]{4}){2} over the whole of AText. A separator can only be taken by the optional separator (a digit
// cannot match it), so the groups are read left to right without a second way to try.
bool IsLocalNumber(std::wstring_view AText) {
    for (int group = 0; group < 2; ++group) {
        if (!AText.empty() && (AText.front() == L' ' || AText.front() == L'-')) AText.remove_prefix(1);
        if (AText.size() < 4 || !AllDigits(AText.substr(0, 4))) return false;
        AText.remove_prefix(4);
    }
    return AText.empty();
}

bool IsAreaDigit(wchar_t C) { return C == L'2' || C == L'3' || C == L'5' || C == L'6' || C == L'7' || C == L'8'; }

// The length of the area code that AText begins with: ((\+61)|0)[235678] or [(]((\+61)|0)[235678][)]; 0 for none.
// The four forms differ in their first characters, so at most one of them begins a text.
std::size_t AreaCodeLength(std::wstring_view AText) {
    std::size_t n = 0;
    const bool bracket = AText.starts_with(L'(');
    if (bracket) ++n;
    if (AText.substr(n).starts_with(L"+61"))
        n += 3;
    else if (AText.substr(n).starts_with(L'0'))
        n += 1;
    else
        return 0;
    if (n >= AText.size() || !IsAreaDigit(AText[n])) return 0;
    ++n;
    if (bracket) {
        if (n >= AText.size() || AText[n] != L')') return 0;
        ++n;
    }
    return n;
}

std::wstring_view TrimmedView(std::wstring_view AText) {
    while (!AText.empty() && AText.front() <= L' ') AText.remove_prefix(1);
    while (!AText.empty() && AText.back() <= L' ') AText.remove_suffix(1);
    return AText;
}

// The longest text either pattern matches: an area code in brackets with "+61" and two separated groups of four.
constexpr std::size_t LongestNumber = 16;

// Whether AText without its blanks and hyphens matches APattern. A text longer than LongestNumber without them
// matches neither pattern, so the characters kept fit in a fixed buffer.
bool MatchesWithoutSeparators(std::wstring_view AText, bool (*APattern)(std::wstring_view)) {
    std::array<wchar_t, LongestNumber> kept;
    std::size_t n = 0;
    for (const wchar_t c : AText) {
        if (c == L' ' || c == L'-') continue;
        if (n == kept.size()) return false;
        kept[n++] = c;
    }
    return APattern(std::wstring_view(kept.data(), n));
}

void AssignDigits(std::wstring_view AText, std::wstring& ADigits) {
    ADigits.clear();
    for (const wchar_t c : AText)
        if (IsDigit(c)) ADigits += c;
}

}  // namespace

bool MatchesLandlinePattern(std::wstring_view AText) {
    if (IsPrefixAndDigits(AText, L"180", 4, 7) || IsPrefixAndDigits(AText, L"13", 4, 8)) return true;
    // The area code is optional: the local number alone, or after the area code the text begins with.
    if (IsLocalNumber(AText)) return true;
    const std::size_t area = AreaCodeLength(AText);
    return area > 0 && IsLocalNumber(AText.substr(area));
}

bool MatchesMobilePattern(std::wstring_view AText) {
    return IsPrefixAndDigits(AText, L"04", 8) || IsPrefixAndDigits(AText, L"(04)", 8) ||
           IsPrefixAndDigits(AText, L"+614", 8) || IsPrefixAndDigits(AText, L"(+614)", 8);
}

void TVornPhoneValidator::ValidateLandline(std::wstring_view AValue, TVornValidationResult& AResult) {
    AResult.IsValid = MatchesWithoutSeparators(AValue, MatchesLandlinePattern);
    std::wstring& digits = AResult.Suggestion;
    AssignDigits(AValue, digits);
    const std::size_t n = digits.size();
    if (n < 2) {
        digits.clear();
    } else if (digits.compare(0, 2, L"13") == 0) {
        if (n < 6) digits.append(6 - n, L'X');
        if (n > 10) digits.resize(10);
    } else if (n > 10) {
        digits.resize(10);
    } else if (n == 9 || n == 10) {
        digits.resize(8);
    } else if (n < 8) {
        digits.append(8 - n, L'X');
    }
}

void TVornPhoneValidator::ValidateMobile(std::wstring_view AValue, TVornValidationResult& AResult) {
    AResult.IsValid = MatchesWithoutSeparators(AValue, MatchesMobilePattern);
    std::wstring& digits = AResult.Suggestion;
    AssignDigits(AValue, digits);
    if (digits.size() < 2) {
        digits.clear();
        return;
    }
    if (digits.size() <= 8 && digits.compare(0, 2, L"04") != 0) digits.insert(0, L"04");
    if (digits.compare(0, 2, L"04") != 0) digits.replace(0, 2, L"04");
    if (digits.size() > 10) digits.resize(10);
    if (digits.size() < 10) digits.append(10 - digits.size(), L'X');
}

std::unique_ptr<TVornValidationResult> TVornPhoneValidator::Validate(const std::wstring& AValue) {
    auto result = std::make_unique<TVornValidationResult>();
    // The suggestions hold only digits and X, so they need no trimming of their own.
    const std::wstring_view trimmed = TrimmedView(AValue);
    result->Suggestion = trimmed;
    if (FPhoneTypes & phLandline) ValidateLandline(trimmed, *result);
    // The mobile check sees the text as given: its blanks are separators, the other characters up to U+0020 fail it.
    if (!result->IsValid && (FPhoneTypes & phMobile)) ValidateMobile(AValue, *result);
    return result;
}

}  // namespace vorn
