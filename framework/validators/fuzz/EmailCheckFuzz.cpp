// Differential libFuzzer target of the e-mail check: every input (bytes taken as characters, at most 254 of them,
// the check's limit) must get the verdict that the address pattern gets from PCRE2, a backtracking engine with PCRE
// semantics, wherever PCRE2 finishes within its match limit; "$" is the end of the text for both (DOLLAR_ENDONLY).
// The check's own time is measured too (best of three runs): an input that takes more than 50 µs stops the run.
// Now and then a character beyond U+FFFF comes in; the same text held as UTF-16 units (a surrogate pair, as on
// Windows) must get the same verdict, the length limit included. The suggestion's collapsed runs of at signs and
// full stops must be PCRE2's global replacements of "@@{1,}" and "\.\.{1,}".
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Pcre2Pattern.h"
#include "VornEmailValidator.h"

namespace {

double Microseconds(const std::wstring& AText, bool& AResult) {
    const auto start = std::chrono::steady_clock::now();
    AResult = vorn::MatchesEmailPattern(AText);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    static const vorn::pcre2::TPattern oracle(vorn::pcre2::EmailPattern), ats(vorn::pcre2::AtSignRunsPattern),
        dots(vorn::pcre2::FullStopRunsPattern);
    static double worst = 0;
    const std::size_t n = std::min<std::size_t>(ASize, 254);
    std::wstring text(n, L'\0');
    std::u32string same(n, U'\0');
    std::wstring units;
    for (std::size_t i = 0; i < n; ++i) {
        // Mostly the characters of addresses, now and then one beyond ASCII, and 0xFF an emoji.
        const std::uint32_t c = AData[i] == 0xFF ? 0x1F600 : AData[i] < 0xF0 ? AData[i] : 0xE0 + AData[i];
        text[i] = static_cast<wchar_t>(c);
        same[i] = static_cast<char32_t>(c);
        if (c > 0xFFFF) {
            units += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<wchar_t>(c);
        }
    }
    if (vorn::MatchesEmailPattern(units) != vorn::MatchesEmailPattern(text)) __builtin_trap();
    if (vorn::Utf16Length(text) != units.size() || vorn::Utf16Length(units) != units.size()) __builtin_trap();
    vorn::TVornEmailValidator validator;
    if (validator.Validate(text)->IsValid != validator.Validate(units)->IsValid) __builtin_trap();
    bool verdict = false;
    // The best of three runs: the check's own time, without the scheduler's.
    double time = Microseconds(text, verdict);
    for (int again = 0; again < 2; ++again) time = std::min(time, Microseconds(text, verdict));
    if (time > 50) {
        std::fprintf(stderr, "the check took %.1f us\n", time);
        __builtin_trap();
    }
    if (time > worst) {
        worst = time;
        std::fprintf(stderr, "worst check time so far: %.2f us (%zu characters)\n", worst, n);
    }
    std::wstring collapsed = text;
    vorn::CollapseRuns(collapsed, L'@');
    if (collapsed != ats.ReplaceAll(text, U"@")) __builtin_trap();
    const std::wstring dotsExpected = dots.ReplaceAll(collapsed, U".");
    vorn::CollapseRuns(collapsed, L'.');
    if (collapsed != dotsExpected) __builtin_trap();
    const int expected = oracle.Match(same);
    if (expected >= 0 && (expected == 1) != verdict) __builtin_trap();
    return 0;
}
