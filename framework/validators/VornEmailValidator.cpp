#include "VornEmailValidator.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

namespace vorn {

namespace {

constexpr std::size_t MaxAddressLength = 254;

bool IsAlnum(wchar_t C) { return (C >= L'a' && C <= L'z') || (C >= L'A' && C <= L'Z') || (C >= L'0' && C <= L'9'); }

// The characters of the local part's words: [a-zA-Z0-9!#$%&'*+\-/=?^_`{|}~].
bool IsLocalChar(wchar_t C) {
    if (IsAlnum(C)) return true;
    switch (C) {
        case L'!': case L'#': case L'$': case L'%': case L'&': case L'\'': case L'*': case L'+': case L'-': case L'/':
        case L'=': case L'?': case L'^': case L'_': case L'`': case L'{': case L'|': case L'}': case L'~':
            return true;
        default:
            return false;
    }
}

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

void CollapseRuns(std::wstring& AText, wchar_t AChar) {
    std::size_t kept = 0;
    for (const wchar_t c : AText)
        if (c != AChar || kept == 0 || AText[kept - 1] != AChar) AText[kept++] = c;
    AText.resize(kept);
}

std::unique_ptr<TVornValidationResult> TVornEmailValidator::Validate(const std::wstring& AValue) {
    auto result = std::make_unique<TVornValidationResult>();
    // The characters an address may hold: the local part's word characters, full stops and at signs.
    std::wstring s;
    s.reserve(std::min(AValue.size(), MaxAddressLength));
    for (const wchar_t c : AValue) {
        if (!IsLocalChar(c) && c != L'.' && c != L'@') continue;
        if (s.size() == MaxAddressLength) break;
        s += c;
    }
    CollapseRuns(s, L'@');
    CollapseRuns(s, L'.');
    // With one at sign: a local part and a domain without a full stop at their ends, X for a missing one, and
    // ".com" after a domain of one part.
    const std::wstring_view text = s;
    const std::size_t at = text.find(L'@');
    if (at != std::wstring_view::npos && text.find(L'@', at + 1) == std::wstring_view::npos) {
        std::wstring_view local = text.substr(0, at), domain = text.substr(at + 1), top;
        if (local.empty()) {
            local = L"X";
        } else {
            if (local.front() == L'.') local = local == L"." ? L"X" : local.substr(1);
            if (local.back() == L'.') local.remove_suffix(1);
        }
        if (domain.empty()) {
            domain = L"X.com";
        } else if (domain.find(L'.') == std::wstring_view::npos) {
            top = L".com";
        } else {
            if (domain.front() == L'.') domain = domain == L"." ? L"X.com" : domain.substr(1);
            if (domain.back() == L'.') domain.remove_suffix(1);
        }
        std::wstring& suggestion = result->Suggestion;
        suggestion.reserve(local.size() + 1 + domain.size() + top.size());
        suggestion.append(local).append(1, L'@').append(domain).append(top);
    }
    result->IsValid = IsValidEmailAddress(AValue);
    return result;
}

}  // namespace vorn
