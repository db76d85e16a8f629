#include "VornEmailValidator.h"

#include <cstdint>
#include <cwchar>
#include <regex>

#include "VornStringValidator.h"

namespace vorn {

namespace {

constexpr std::size_t MaxAddressLength = 254;

bool IsAlnum(wchar_t C) { return (C >= L'a' && C <= L'z') || (C >= L'A' && C <= L'Z') || (C >= L'0' && C <= L'9'); }

// The characters of the local part's words: [a-zA-Z0-9!#$%&'*+\-/=?^_`{|}~].
bool IsLocalChar(wchar_t C) { return IsAlnum(C) || std::wstring_view(L"!#$%&'*+-/=?^_`{|}~").find(C) != std::wstring_view::npos; }

// ([a-zA-Z0-9](\-[a-zA-Z0-9])?){1,}: letters and digits with single hyphens, starting and ending with a letter or
// digit, where a run between two hyphens has at least two characters (each hyphen takes one on either side).
bool IsDomainLabel(std::wstring_view ALabel) {
    if (ALabel.empty() || !IsAlnum(ALabel.front()) || !IsAlnum(ALabel.back())) return false;
    std::size_t run = 0;
    bool afterHyphen = false;
    for (const wchar_t c : ALabel) {
        if (IsAlnum(c)) {
            ++run;
            continue;
        }
        if (c != L'-') return false;
        if (run == 0 || (afterHyphen && run < 2)) return false;
        run = 0;
        afterHyphen = true;
    }
    return true;
}

bool IsSurrogatePairAt(std::wstring_view AText, std::size_t i) {
    return i + 1 < AText.size() && AText[i] >= 0xD800 && AText[i] <= 0xDBFF && AText[i + 1] >= 0xDC00 &&
           AText[i + 1] <= 0xDFFF;
}

}  // namespace

std::size_t Utf16Length(std::wstring_view AText) {
    std::size_t units = AText.size();
#if WCHAR_MAX > 0xFFFF
    for (const wchar_t c : AText)
        if (static_cast<std::uint32_t>(c) > 0xFFFF) ++units;
#endif
    return units;
}

bool MatchesEmailPattern(std::wstring_view AText) {
    // ^[^\.\-]: any first character but a full stop or hyphen (an at sign included). A character is a code point:
    // with 16-bit wchar_t one beyond U+FFFF (an emoji) is a surrogate pair, two units that count as one here.
    if (AText.empty() || AText.front() == L'.' || AText.front() == L'-') return false;
    const std::size_t first = IsSurrogatePairAt(AText, 0) ? 2 : 1;
    // The local part's words cannot hold an at sign, so the first one after the first character ends them.
    const std::size_t at = AText.find(L'@', first);
    if (at == std::wstring_view::npos) return false;
    // (([\.\-]?[...]{1,})*): word characters and full stops, never two stops together, not ending in a stop.
    const std::wstring_view local = AText.substr(first, at - first);
    for (std::size_t i = 0; i < local.size(); ++i) {
        const wchar_t c = local[i];
        if (c == L'.') {
            if (i + 1 == local.size() || local[i + 1] == L'.') return false;
        } else if (!IsLocalChar(c)) {
            return false;
        }
    }
    // label\.(label\.)*[a-zA-Z0-9]{1,}$: two or more parts between full stops; the last letters and digits only.
    const std::wstring_view domain = AText.substr(at + 1);
    const std::size_t lastDot = domain.rfind(L'.');
    if (lastDot == std::wstring_view::npos) return false;
    const std::wstring_view top = domain.substr(lastDot + 1);
    if (top.empty()) return false;
    for (const wchar_t c : top)
        if (!IsAlnum(c)) return false;
    std::size_t start = 0;
    while (start <= lastDot) {
        const std::size_t dot = domain.find(L'.', start);
        if (!IsDomainLabel(domain.substr(start, dot - start))) return false;
        start = dot + 1;
    }
    return true;
}

bool TVornEmailValidator::IsValidEmailAddress(const std::wstring& AValue) {
    return Utf16Length(AValue) <= MaxAddressLength && MatchesEmailPattern(AValue);
}

std::unique_ptr<TVornValidationResult> TVornEmailValidator::Validate(const std::wstring& AValue) {
    auto result = TVornStringValidator(
                      L"qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM0123456789!#$%&'*+-/=?^_`{|}~.@", true)
                      .Validate(AValue);
    std::wstring s = std::move(result->Suggestion);
    if (s.size() > MaxAddressLength) s.resize(MaxAddressLength);
    // Runs of at signs, then of full stops, become one (both patterns are linear).
    static const std::wregex ats(L"@@{1,}"), dots(L"\\.\\.{1,}");
    s = std::regex_replace(s, ats, L"@", std::regex_constants::match_not_null);
    s = std::regex_replace(s, dots, L".", std::regex_constants::match_not_null);
    std::wstring suggestion;
    const std::size_t at = s.find(L'@');
    if (at != std::wstring::npos && s.find(L'@', at + 1) == std::wstring::npos) {
        std::wstring local = s.substr(0, at), domain = s.substr(at + 1);
        if (local.empty()) {
            local = L"X";
        } else {
            if (local.front() == L'.') local = local == L"." ? L"X" : local.substr(1);
            if (local.back() == L'.') local.pop_back();
        }
        if (domain.empty()) {
            domain = L"X.com";
        } else if (domain.find(L'.') == std::wstring::npos) {
            domain += L".com";
        } else {
            if (domain.front() == L'.') domain = domain == L"." ? L"X.com" : domain.substr(1);
            if (domain.back() == L'.') domain.pop_back();
        }
        suggestion = local + L"@" + domain;
    }
    result->Suggestion = suggestion;
    result->IsValid = IsValidEmailAddress(AValue);
    return result;
}

}  // namespace vorn
