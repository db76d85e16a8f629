// Differential libFuzzer target of the e-mail check: every input (bytes taken as characters, at most 254 of them,
// the check's limit) must get the verdict that the address pattern gets from PCRE2, a backtracking engine with PCRE
// semantics, wherever PCRE2 finishes within its match limit; "$" is the end of the text for both (DOLLAR_ENDONLY).
// The check's own time is measured too (best of three runs): an input that takes more than 50 µs stops the run.
// Now and then a character beyond U+FFFF comes in; the same text held as UTF-16 units (a surrogate pair, as on
// Windows) must get the same verdict, the length limit included.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "VornEmailValidator.h"

namespace {

constexpr char32_t Pattern[] =
    U"^[^\\.\\-](([\\.\\-]?[a-zA-Z0-9!#$%&'*+\\-/=?^_`{|}~]{1,})*)@([a-zA-Z0-9](\\-[a-zA-Z0-9])?){1,}\\.(([a-zA-Z0-9]"
    U"(\\-[a-zA-Z0-9])?){1,}\\.)*[a-zA-Z0-9]{1,}$";

struct TOracle {
    TOracle() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern), PCRE2_ZERO_TERMINATED, PCRE2_DOLLAR_ENDONLY, &error,
                             &offset, nullptr);
        if (!Code) __builtin_trap();
        Context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(Context, 2000000);
        Data = pcre2_match_data_create_from_pattern(Code, nullptr);
    }
    // 1 match, 0 no match, -1 the engine gave up.
    int Match(const std::u32string& AText) const {
        const int rc = pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(AText.data()), AText.size(), 0, 0, Data, Context);
        if (rc >= 0) return 1;
        if (rc == PCRE2_ERROR_NOMATCH) return 0;
        return -1;
    }
    pcre2_code* Code;
    pcre2_match_context* Context;
    pcre2_match_data* Data;
};

double Microseconds(const std::wstring& AText, bool& AResult) {
    const auto start = std::chrono::steady_clock::now();
    AResult = vorn::MatchesEmailPattern(AText);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
    static const TOracle oracle;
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
    const int expected = oracle.Match(same);
    if (expected >= 0 && (expected == 1) != verdict) __builtin_trap();
    return 0;
}
