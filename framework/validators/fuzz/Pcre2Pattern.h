// A pattern run by PCRE2 (32-bit code units, Debian's libpcre2-dev): the oracle that the validators' own matchers
// are compared with, by the fuzz targets here and by the native unit tests. "$" is the end of the text
// (PCRE2_DOLLAR_ENDONLY), as it is for every validator (IVornValidator.h). Native builds only: wchar_t holds one
// code point there, so a wide text is its own sequence of 32-bit code units.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::pcre2 {

static_assert(sizeof(wchar_t) == sizeof(char32_t), "a wide text is taken as 32-bit code units");

inline std::u32string ToU32(std::wstring_view AText) {
    std::u32string units(AText.size(), U'\0');
    for (std::size_t i = 0; i < AText.size(); ++i) units[i] = static_cast<char32_t>(AText[i]);
    return units;
}

inline std::wstring ToWide(std::u32string_view AText) {
    std::wstring text(AText.size(), L'\0');
    for (std::size_t i = 0; i < AText.size(); ++i) text[i] = static_cast<wchar_t>(AText[i]);
    return text;
}

class TPattern {
public:
    // Compiles APattern (as PCRE writes it); std::runtime_error when PCRE2 refuses it. AMatchLimit bounds the
    // engine's backtracking on one match.
    explicit TPattern(std::u32string_view APattern, std::uint32_t AMatchLimit = 2000000) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        FCode.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.data()), APattern.size(), PCRE2_DOLLAR_ENDONLY,
                                  &error, &offset, nullptr));
        if (!FCode) throw std::runtime_error("PCRE2 refuses the pattern at offset " + std::to_string(offset));
        FContext.reset(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(FContext.get(), AMatchLimit);
        FData.reset(pcre2_match_data_create_from_pattern(FCode.get(), nullptr));
        if (!FContext || !FData) throw std::runtime_error("PCRE2 is out of memory");
    }

    // 1 when the pattern matches AText, 0 when not, -1 when the engine gave up (its match limit).
    int Match(std::u32string_view AText) const {
        const int rc = pcre2_match(FCode.get(), reinterpret_cast<PCRE2_SPTR>(AText.data()), AText.size(), 0, 0,
                                   FData.get(), FContext.get());
        if (rc >= 0) return 1;
        return rc == PCRE2_ERROR_NOMATCH ? 0 : -1;
    }
    int Match(std::wstring_view AText) const { return Match(ToU32(AText)); }

    // AText with every match replaced by AReplacement (PCRE2_SUBSTITUTE_GLOBAL).
    std::wstring ReplaceAll(std::wstring_view AText, std::u32string_view AReplacement) const {
        const std::u32string subject = ToU32(AText);
        std::u32string out(subject.size() + 1, U'\0');
        for (;;) {
            PCRE2_SIZE length = out.size();
            const int rc = pcre2_substitute(FCode.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                            PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, FData.get(),
                                            FContext.get(), reinterpret_cast<PCRE2_SPTR>(AReplacement.data()),
                                            AReplacement.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
            if (rc >= 0) return ToWide(std::u32string_view(out.data(), length));
            if (rc != PCRE2_ERROR_NOMEMORY) throw std::runtime_error("PCRE2 substitution failed: " + std::to_string(rc));
            out.assign(length + 1, U'\0');
        }
    }

private:
    struct TCodeFree {
        void operator()(pcre2_code* P) const { pcre2_code_free(P); }
    };
    struct TContextFree {
        void operator()(pcre2_match_context* P) const { pcre2_match_context_free(P); }
    };
    struct TDataFree {
        void operator()(pcre2_match_data* P) const { pcre2_match_data_free(P); }
    };
    std::unique_ptr<pcre2_code, TCodeFree> FCode;
    std::unique_ptr<pcre2_match_context, TContextFree> FContext;
    std::unique_ptr<pcre2_match_data, TDataFree> FData;
};

// The validators' patterns, as PCRE writes them.
inline constexpr char32_t EmailPattern[] =
    U"^[^\\.\\-](([\\.\\-]?[a-zA-Z0-9!#$%&'*+\\-/=?^_`{|}~]{1,})*)@([a-zA-Z0-9](\\-[a-zA-Z0-9])?){1,}\\.(([a-zA-Z0-9]"
    U"(\\-[a-zA-Z0-9])?){1,}\\.)*[a-zA-Z0-9]{1,}$";
inline constexpr char32_t AtSignRunsPattern[] = U"@@{1,}";
inline constexpr char32_t FullStopRunsPattern[] = U"\\.\\.{1,}";
inline constexpr char32_t LandlinePattern[] =
    U"^(((180[0-9]{4,7})|(13[0-9]{4,8})|(((((\\+61)|0)[235678])|([(]((\\+61)|0)[235678][)])))?(([ \\-]?[0-9]{4}){2})))$";
inline constexpr char32_t MobilePattern[] = U"^(((04)|(\\(04\\)))|((\\+614)|(\\(\\+614\\))))[0-9]{8}$";

}  // namespace vorn::pcre2
