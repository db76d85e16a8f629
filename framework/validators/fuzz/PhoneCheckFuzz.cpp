// Differential libFuzzer target of the telephone checks: every input (bytes taken as characters, at most 64 of them)
// must get from MatchesLandlinePattern and MatchesMobilePattern the verdicts that their patterns get from PCRE2,
// "$" being the end of the text for both (DOLLAR_ENDONLY); and the validator's verdict must be the pattern's on the
// text without blanks and hyphens (trimmed first for a landline), however long the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Pcre2Pattern.h"
#include "VornPhoneValidator.h"
#include "VornSysUtils.h"

namespace {

std::wstring WithoutBlanksAndHyphens(std::wstring AText) {
    std::erase_if(AText, [](wchar_t c) { return c == L' ' || c == L'-'; });
    return AText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    static const vorn::pcre2::TPattern landline(vorn::pcre2::LandlinePattern), mobile(vorn::pcre2::MobilePattern);
    static vorn::TVornPhoneValidator landlineValidator(vorn::phLandline), mobileValidator(vorn::phMobile);
    const std::size_t n = std::min<std::size_t>(ASize, 64);
    std::wstring text(n, L'\0');
    // ASCII as it is; the bytes above it stand for digits of other scripts (U+0660 to U+06E9, never [0-9]).
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<wchar_t>(AData[i] < 0x80 ? AData[i] : 0x05E0 + AData[i]);
    if (vorn::MatchesLandlinePattern(text) != (landline.Match(text) == 1)) __builtin_trap();
    if (vorn::MatchesMobilePattern(text) != (mobile.Match(text) == 1)) __builtin_trap();
    if (landlineValidator.Validate(text)->IsValid != (landline.Match(WithoutBlanksAndHyphens(vorn::Trim(text))) == 1))
        __builtin_trap();
    if (mobileValidator.Validate(text)->IsValid != (mobile.Match(WithoutBlanksAndHyphens(text)) == 1)) __builtin_trap();
    return 0;
}
