#include "VornSysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <typeinfo>

#include "VornPlatform.h"
#include "VornStackTrace.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace vorn {

// ---------------------------------------------------------------------------------------------------------------
// Exceptions

Exception::Exception(std::wstring AMessage) : FMessage(std::move(AMessage)), FWhat(WideToUtf8(FMessage)) {}

Exception::Exception(const Exception& AOther)
    : std::exception(AOther), FMessage(AOther.FMessage), FWhat(AOther.FWhat) {
    // A copy (catch by value, a stored exception_ptr) keeps the trace that was recorded for the original object.
    AOther.StackTrace();
    FTrace = AOther.FTrace;
    FTraceLooked = true;
}

Exception& Exception::operator=(const Exception& AOther) {
    if (this != &AOther) {
        AOther.StackTrace();
        FMessage = AOther.FMessage;
        FWhat = AOther.FWhat;
        FTrace = AOther.FTrace;
        FTraceLooked = true;
    }
    return *this;
}

Exception::~Exception() = default;

std::wstring Exception::StackTrace() const {
    if (!FTraceLooked) {
        FTrace = stacktrace::FramesForThrownObject(dynamic_cast<const void*>(this), typeid(*this));
        FTraceLooked = true;
    }
    return FTrace ? stacktrace::FormatFrames(*FTrace) : std::wstring();
}

const char* Exception::what() const noexcept { return FWhat.c_str(); }

std::wstring SysErrorMessage(std::uint32_t AErrorCode) { return platform::SystemErrorText(AErrorCode); }

std::uint32_t GetLastOSError() { return platform::LastErrorCode(); }

void RaiseLastOSError(std::uint32_t AErrorCode) {
    if (AErrorCode == 0) throw EOSError(0, L"A call to an OS function failed");
    throw EOSError(AErrorCode, Format(L"System Error.  Code: %d.\r\n%s", {static_cast<long long>(AErrorCode), SysErrorMessage(AErrorCode)}));
}

void RaiseLastOSError() { RaiseLastOSError(GetLastOSError()); }

std::wstring ExceptionMessage(const std::exception& E) {
    if (auto* v = dynamic_cast<const Exception*>(&E)) return v->Message();
    return Utf8ToWide(E.what());
}

std::wstring ExceptionClassName(const std::exception& E) {
    if (auto* v = dynamic_cast<const Exception*>(&E)) return v->ClassName();
    const char* raw = typeid(E).name();
#if defined(__GNUG__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) return Utf8ToWide(demangled.get());
#endif
    return Utf8ToWide(raw);
}

std::wstring ExceptionStackTrace(const std::exception& E) {
    if (auto* v = dynamic_cast<const Exception*>(&E)) return v->StackTrace();
    auto frames = stacktrace::FramesForThrownObject(dynamic_cast<const void*>(&E), typeid(E));
    return frames ? stacktrace::FormatFrames(*frames) : std::wstring();
}

// ---------------------------------------------------------------------------------------------------------------
// Text conversions

namespace {

// V in decimal with at least ADigits digits (zeros in front).
std::wstring Pad(long long V, int ADigits) {
    // Digits written by hand: date texts are made for every log line and exported row.
    wchar_t buffer[24];
    wchar_t* end = buffer + 24;
    wchar_t* p = end;
    unsigned long long u = V < 0 ? 0ULL - static_cast<unsigned long long>(V) : static_cast<unsigned long long>(V);
    do {
        *--p = static_cast<wchar_t>(L'0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (end - p < ADigits && p > buffer + 1) *--p = L'0';
    if (V < 0) *--p = L'-';
    return std::wstring(p, end);
}

void AppendWide(std::wstring& r, std::uint32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            r.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            r.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            return;
        }
    }
    r.push_back(static_cast<wchar_t>(cp));
}

// Reads one code point from wide text; lone surrogates become U+FFFD.
std::uint32_t NextCodePoint(std::wstring_view S, std::size_t& i) {
    std::uint32_t c = static_cast<std::uint32_t>(S[i++]);
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < S.size()) {
            const auto d = static_cast<std::uint32_t>(S[i]);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                ++i;
                return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
            }
        }
        return 0xFFFD;
    }
    if ((c >= 0xDC00 && c <= 0xDFFF) || c > 0x10FFFF) return 0xFFFD;
    return c;
}

}  // namespace

std::size_t Utf8Length(std::wstring_view S) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < S.size();) {
        if (static_cast<std::uint32_t>(S[i]) < 0x80) {
            ++length, ++i;
            continue;
        }
        const std::uint32_t cp = NextCodePoint(S, i);
        length += cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    return length;
}

char* EncodeUtf8(char* AOut, std::wstring_view S) {
    for (std::size_t i = 0; i < S.size();) {
        std::uint32_t cp = static_cast<std::uint32_t>(S[i]);
        if (cp < 0x80) {
            *AOut++ = static_cast<char>(cp);
            ++i;
            continue;
        }
        cp = NextCodePoint(S, i);
        if (cp < 0x800) {
            *AOut++ = static_cast<char>(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            *AOut++ = static_cast<char>(0xE0 | (cp >> 12));
            *AOut++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        } else {
            *AOut++ = static_cast<char>(0xF0 | (cp >> 18));
            *AOut++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *AOut++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        *AOut++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return AOut;
}

std::string WideToUtf8(std::wstring_view S) {
    // Sized first, then written in place: one allocation, no per-byte appends.
    std::string r(Utf8Length(S), '\0');
    EncodeUtf8(r.data(), S);
    return r;
}

std::wstring Utf8ToWide(std::string_view S) {
    std::wstring r;
    r.reserve(S.size());
    AppendWideText(r, S);
    return r;
}

void AppendWideText(std::wstring& r, std::string_view S) {
    std::size_t i = 0;
    const std::size_t n = S.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(S[i]);
        if (c < 0x80) {
            // Runs of ASCII go in one append.
            std::size_t run = i + 1;
            while (run < n && static_cast<unsigned char>(S[run]) < 0x80) ++run;
            const std::size_t old = r.size();
            r.resize(old + (run - i));
            wchar_t* p = r.data() + old;
            for (std::size_t k = i; k < run; ++k) *p++ = static_cast<wchar_t>(static_cast<unsigned char>(S[k]));
            i = run;
            continue;
        }
        int len = 0;
        std::uint32_t cp = 0, min = 0;
        if (c == 0xC0 || c == 0xC1 || c >= 0xF5) {
            // Bytes that never start a valid sequence.
            r.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            r.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
            continue;
        }
        int k = 1;
        for (; k < len && i + k < n; ++k) {
            const auto d = static_cast<unsigned char>(S[i + k]);
            if ((d & 0xC0) != 0x80) break;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            r.push_back(static_cast<wchar_t>(0xFFFD));
            i += static_cast<std::size_t>(k);
            continue;
        }
        AppendWide(r, cp);
        i += static_cast<std::size_t>(len);
    }
}

std::u16string WideToUtf16(std::wstring_view S) {
    std::u16string r;
    r.reserve(S.size());
    if constexpr (sizeof(wchar_t) == 2) {
        for (wchar_t c : S) r.push_back(static_cast<char16_t>(c));
    } else {
        for (std::size_t i = 0; i < S.size();) {
            std::uint32_t cp = NextCodePoint(S, i);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                r.push_back(static_cast<char16_t>(cp));
            }
        }
    }
    return r;
}

std::wstring Utf16ToWide(std::u16string_view S) {
    std::wstring r;
    r.reserve(S.size());
    if constexpr (sizeof(wchar_t) == 2) {
        for (char16_t c : S) r.push_back(static_cast<wchar_t>(c));
    } else {
        for (std::size_t i = 0; i < S.size(); ++i) {
            std::uint32_t c = S[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(S[i + 1]) - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
            }
            r.push_back(static_cast<wchar_t>(c));
        }
    }
    return r;
}

std::wstring AnsiToWide(const std::string& S) { return platform::AnsiToWide(S); }
std::string WideToAnsi(const std::wstring& S) { return platform::WideToAnsi(S); }

// ---------------------------------------------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void FormatError(std::wstring_view AFormat) {
    throw EConvertError(L"Format '" + std::wstring(AFormat) + L"' invalid or incompatible with argument");
}

[[noreturn]] void ArgumentMissing(std::wstring_view AFormat) {
    throw EConvertError(L"No argument for format '" + std::wstring(AFormat) + L"'");
}

std::wstring Narrow2Wide(const char* s) {
    std::wstring r;
    for (; *s; ++s) r.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
    return r;
}

std::wstring GroupThousands(const std::wstring& AIntDigits, wchar_t ASep) {
    std::wstring r;
    const std::size_t n = AIntDigits.size();
    for (std::size_t i = 0; i < n; ++i) {
        r.push_back(AIntDigits[i]);
        const std::size_t left = n - i - 1;
        if (left > 0 && left % 3 == 0 && ASep != 0) r.push_back(ASep);
    }
    return r;
}

// Decimal digits of V rounded to ADecimals places, half away from zero, from its 15 significant digits (the
// precision a double holds), as the run-time library's float-to-text routine does: 2.25 gives 2.3 with one place.
std::string RoundedFixedDigits(double V, int ADecimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(V));
    std::string digits;
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    const char* e = std::strchr(buf, 'e');
    int exp10 = e ? std::atoi(e + 1) : 0;
    // digits represent d.ddd... x 10^exp10; keep exp10 + 1 + ADecimals digits.
    const int keep = exp10 + 1 + ADecimals;
    if (keep < 0) return ADecimals > 0 ? "0." + std::string(static_cast<std::size_t>(ADecimals), '0') : "0";
    if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            int k = keep - 1;
            while (k >= 0 && digits[static_cast<std::size_t>(k)] == '9') digits[static_cast<std::size_t>(k--)] = '0';
            if (k >= 0)
                ++digits[static_cast<std::size_t>(k)];
            else {
                digits.insert(0, "1");
                ++exp10;
            }
        }
    } else {
        digits.append(static_cast<std::size_t>(keep) - digits.size(), '0');
    }
    // Lay the digits out as integer part and ADecimals fraction digits.
    const int intLen = exp10 + 1;
    std::string intPart, frac;
    if (intLen <= 0) {
        intPart = "0";
        frac = std::string(static_cast<std::size_t>(-intLen), '0') + digits;
    } else {
        intPart = digits.substr(0, static_cast<std::size_t>(intLen));
        frac = digits.substr(static_cast<std::size_t>(intLen));
    }
    frac.resize(static_cast<std::size_t>(ADecimals), '0');
    while (intPart.size() > 1 && intPart[0] == '0') intPart.erase(0, 1);
    return ADecimals > 0 ? intPart + "." + frac : intPart;
}

// Fixed notation with the given decimals, '.' replaced by the decimal separator, optional grouping.
std::wstring FixedText(double V, int ADecimals, wchar_t ADec, wchar_t AThousand, bool AGroup) {
    if (std::isnan(V)) return L"NAN";
    if (std::isinf(V)) return V > 0 ? L"INF" : L"-INF";
    if (ADecimals > 18) ADecimals = 18;
    std::wstring s = Narrow2Wide(RoundedFixedDigits(V, ADecimals).c_str());
    if (s.empty()) s = L"0";
    std::wstring intPart = s, frac;
    const auto dot = s.find(L'.');
    if (dot != std::wstring::npos) {
        intPart = s.substr(0, dot);
        frac = s.substr(dot + 1);
    }
    const bool neg = V < 0 && !std::all_of(s.begin(), s.end(), [](wchar_t c) { return c == L'0' || c == L'.'; });
    std::wstring r = neg ? L"-" : L"";
    r += AGroup ? GroupThousands(intPart, AThousand) : intPart;
    if (!frac.empty()) {
        r.push_back(ADec);
        r += frac;
    }
    return r;
}

std::wstring ScientificText(double V, int APrecision, wchar_t ADec) {
    if (std::isnan(V)) return L"NAN";
    if (std::isinf(V)) return V > 0 ? L"INF" : L"-INF";
    if (APrecision < 1) APrecision = 1;
    if (APrecision > 18) APrecision = 18;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", APrecision - 1, V);
    std::string s = buf;
    const auto e = s.find('E');
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    const char sign = ex[0];
    std::string digits = ex.substr(1);
    if (digits.size() < 3) digits = std::string(3 - digits.size(), '0') + digits;
    std::wstring r = Narrow2Wide(mant.c_str());
    std::replace(r.begin(), r.end(), L'.', ADec);
    r += L'E';
    r += static_cast<wchar_t>(sign);
    r += Narrow2Wide(digits.c_str());
    return r;
}

std::wstring GeneralText(double V, int APrecision, wchar_t ADec) {
    if (std::isnan(V)) return L"NAN";
    if (std::isinf(V)) return V > 0 ? L"INF" : L"-INF";
    if (APrecision < 1 || APrecision > 18) APrecision = 15;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", APrecision, V);
    std::string s = buf;
    std::wstring r;
    const auto e = s.find('E');
    if (e == std::string::npos) {
        r = Narrow2Wide(s.c_str());
    } else {
        std::string mant = s.substr(0, e), ex = s.substr(e + 1);
        const char sign = ex[0];
        std::string digits = ex.substr(1);
        while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
        r = Narrow2Wide(mant.c_str()) + L"E" + (sign == '-' ? L"-" : L"+") + Narrow2Wide(digits.c_str());
    }
    std::replace(r.begin(), r.end(), L'.', ADec);
    return r;
}

std::wstring HexText(unsigned long long V) {
    if (V == 0) return L"0";
    std::wstring r;
    while (V) {
        r.push_back(L"0123456789ABCDEF"[V & 15]);
        V >>= 4;
    }
    std::reverse(r.begin(), r.end());
    return r;
}

}  // namespace

std::wstring Format(std::wstring_view AFormat, const TVarRecs& AArgs) {
    const TFormatSettings& fs = FormatSettings();
    std::wstring out;
    out.reserve(AFormat.size() + 16 * AArgs.size());
    std::size_t argIndex = 0;
    const std::size_t n = AFormat.size();
    std::size_t i = 0;

    auto readNumber = [&](int& AValue) -> bool {
        if (i < n && AFormat[i] == L'*') {
            ++i;
            if (argIndex >= AArgs.size()) ArgumentMissing(AFormat);
            const TVarRec& a = AArgs[argIndex++];
            if (a.GetKind() != TVarRec::Kind::Integer && a.GetKind() != TVarRec::Kind::Int64) FormatError(AFormat);
            // A width or precision from an argument has the same bound as one written in the format: a huge value
            // would ask for a text of gigabytes.
            const long long v = a.AsInt();
            if (v < -1000000 || v > 1000000) FormatError(AFormat);
            AValue = static_cast<int>(v);
            return true;
        }
        if (i < n && AFormat[i] >= L'0' && AFormat[i] <= L'9') {
            long long v = 0;
            while (i < n && AFormat[i] >= L'0' && AFormat[i] <= L'9') {
                v = v * 10 + (AFormat[i] - L'0');
                if (v > 1000000) FormatError(AFormat);
                ++i;
            }
            AValue = static_cast<int>(v);
            return true;
        }
        return false;
    };

    while (i < n) {
        const wchar_t c = AFormat[i];
        if (c != L'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        ++i;
        if (i >= n) FormatError(AFormat);
        if (AFormat[i] == L'%') {
            out.push_back(L'%');
            ++i;
            continue;
        }
        // [index ":"]
        int first = -1;
        bool hasFirst = readNumber(first);
        if (hasFirst && i < n && AFormat[i] == L':') {
            ++i;
            argIndex = static_cast<std::size_t>(first < 0 ? 0 : first);
            hasFirst = false;
        }
        bool left = false;
        int width = -1;
        if (hasFirst) {
            width = first;
        } else {
            if (i < n && AFormat[i] == L'-') {
                left = true;
                ++i;
            }
            readNumber(width);
        }
        int prec = -1;
        if (i < n && AFormat[i] == L'.') {
            ++i;
            if (!readNumber(prec)) prec = 0;
        }
        if (i >= n) FormatError(AFormat);
        const wchar_t type = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(AFormat[i])));
        ++i;
        if (argIndex >= AArgs.size()) ArgumentMissing(AFormat);
        const TVarRec& a = AArgs[argIndex++];
        const auto kind = a.GetKind();
        const bool isInt = kind == TVarRec::Kind::Integer || kind == TVarRec::Kind::Int64 || kind == TVarRec::Kind::UInt64;
        std::wstring text;
        switch (type) {
            case L'd':
            case L'u': {
                if (!isInt) FormatError(AFormat);
                bool neg = false;
                unsigned long long mag;
                if (type == L'u' && kind == TVarRec::Kind::Integer) {
                    mag = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.AsInt()));
                } else if (type == L'u' || kind == TVarRec::Kind::UInt64) {
                    mag = static_cast<unsigned long long>(a.AsInt());
                } else {
                    const long long v = a.AsInt();
                    neg = v < 0;
                    mag = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                }
                std::wstring digits = std::to_wstring(mag);
                if (prec > 0 && static_cast<int>(digits.size()) < prec) digits.insert(0, static_cast<std::size_t>(prec) - digits.size(), L'0');
                text = neg ? L"-" + digits : digits;
                break;
            }
            case L'x': {
                if (!isInt) FormatError(AFormat);
                unsigned long long v = static_cast<unsigned long long>(a.AsInt());
                if (kind == TVarRec::Kind::Integer) v &= 0xFFFFFFFFULL;
                text = HexText(v);
                if (prec > 0 && static_cast<int>(text.size()) < prec) text.insert(0, static_cast<std::size_t>(prec) - text.size(), L'0');
                break;
            }
            case L'p': {
                if (kind != TVarRec::Kind::Pointer) FormatError(AFormat);
                text = HexText(reinterpret_cast<std::uintptr_t>(a.AsPointer()));
                const std::size_t digits = sizeof(void*) * 2;
                if (text.size() < digits) text.insert(0, digits - text.size(), L'0');
                break;
            }
            case L's': {
                if (kind != TVarRec::Kind::String && kind != TVarRec::Kind::Char) FormatError(AFormat);
                text = a.AsString();
                if (prec >= 0 && static_cast<std::size_t>(prec) < text.size()) text.resize(static_cast<std::size_t>(prec));
                break;
            }
            case L'f':
            case L'n':
            case L'm':
            case L'e':
            case L'g': {
                if (kind != TVarRec::Kind::Float) FormatError(AFormat);
                const double v = a.AsFloat();
                if (type == L'f')
                    text = FixedText(v, prec < 0 ? 2 : prec, fs.DecimalSeparator, fs.ThousandSeparator, false);
                else if (type == L'n' || type == L'm')
                    text = FixedText(v, prec < 0 ? 2 : prec, fs.DecimalSeparator, fs.ThousandSeparator, true);
                else if (type == L'e')
                    text = ScientificText(v, prec < 0 ? 15 : prec, fs.DecimalSeparator);
                else
                    text = GeneralText(v, prec < 0 ? 15 : prec, fs.DecimalSeparator);
                break;
            }
            default:
                FormatError(AFormat);
        }
        if (width > 0 && static_cast<int>(text.size()) < width) {
            const std::size_t pad = static_cast<std::size_t>(width) - text.size();
            if (left)
                text.append(pad, L' ');
            else
                text.insert(0, pad, L' ');
        }
        out += text;
    }
    return out;
}

std::wstring FormatFloat(std::wstring_view APicture, double AValue, wchar_t ADecimalSeparator, wchar_t AThousandSeparator) {
    // Only the first section of a picture is used (no ";" sections).
    std::wstring_view pic = APicture.substr(0, APicture.find(L';'));
    const auto dot = pic.find(L'.');
    const std::wstring_view intPic = pic.substr(0, dot);
    const std::wstring_view fracPic = dot == std::wstring_view::npos ? std::wstring_view() : pic.substr(dot + 1);
    const bool group = intPic.find(L',') != std::wstring_view::npos;
    int minInt = 0;
    for (wchar_t c : intPic)
        if (c == L'0') ++minInt;
    int maxFrac = 0, minFrac = 0;
    for (wchar_t c : fracPic) {
        if (c == L'0' || c == L'#') ++maxFrac;
        if (c == L'0') minFrac = maxFrac;
    }
    // Round half away from zero to the number of decimals the picture shows.
    std::wstring s = Narrow2Wide(RoundedFixedDigits(AValue, std::min(maxFrac, 18)).c_str());
    const bool neg = AValue < 0 && !std::all_of(s.begin(), s.end(), [](wchar_t c) { return c == L'0' || c == L'.'; });
    std::wstring ip = s, fp;
    const auto d = s.find(L'.');
    if (d != std::wstring::npos) {
        ip = s.substr(0, d);
        fp = s.substr(d + 1);
    }
    while (static_cast<int>(fp.size()) > minFrac && !fp.empty() && fp.back() == L'0') fp.pop_back();
    if (ip == L"0") ip.clear();
    if (static_cast<int>(ip.size()) < minInt) ip.insert(0, static_cast<std::size_t>(minInt) - ip.size(), L'0');
    std::wstring r = group ? GroupThousands(ip, AThousandSeparator) : ip;
    if (!fp.empty()) {
        r.push_back(ADecimalSeparator);
        r += fp;
    }
    if (neg && !r.empty()) r.insert(0, 1, L'-');
    return r;
}

// ---------------------------------------------------------------------------------------------------------------
// String helpers

std::wstring Trim(std::wstring_view S) {
    std::size_t b = 0, e = S.size();
    while (b < e && S[b] <= L' ') ++b;
    while (e > b && S[e - 1] <= L' ') --e;
    return std::wstring(S.substr(b, e - b));
}

std::wstring TrimLeft(std::wstring_view S) {
    std::size_t b = 0;
    while (b < S.size() && S[b] <= L' ') ++b;
    return std::wstring(S.substr(b));
}

std::wstring TrimRight(std::wstring_view S) {
    std::size_t e = S.size();
    while (e > 0 && S[e - 1] <= L' ') --e;
    return std::wstring(S.substr(0, e));
}

namespace {
// Index just past the last path delimiter of the name: 0 when there is none.
std::size_t FilePartStart(std::wstring_view AName) {
    for (std::size_t i = AName.size(); i > 0; --i)
        if (platform::IsPathDelimiter(AName[i - 1])) return i;
    return 0;
}
}  // namespace

std::wstring ExtractFilePath(std::wstring_view AName) { return std::wstring(AName.substr(0, FilePartStart(AName))); }

std::wstring ExtractFileDir(std::wstring_view AName) {
    const std::size_t start = FilePartStart(AName);
    if (start == 0) return {};
    std::size_t end = start - 1;
    // "C:", "/" and "C:\\" are roots and keep their delimiter.
    if (AName[end] == L':' || end == 0 || AName[end - 1] == L':') end = start;
    return std::wstring(AName.substr(0, end));
}

std::wstring ExtractFileName(std::wstring_view AName) { return std::wstring(AName.substr(FilePartStart(AName))); }

std::wstring ChangeFileExt(std::wstring_view AName, std::wstring_view AExt) {
    const std::size_t start = FilePartStart(AName);
    const std::size_t dot = AName.rfind(L'.');
    std::wstring r(AName.substr(0, dot != std::wstring_view::npos && dot >= start ? dot : AName.size()));
    r += AExt;
    return r;
}

std::wstring UpperCase(std::wstring_view S) {
    std::wstring r(S);
    for (auto& c : r)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    return r;
}

std::wstring LowerCase(std::wstring_view S) {
    std::wstring r(S);
    for (auto& c : r)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return r;
}

int CompareText(std::wstring_view A, std::wstring_view B) {
    const std::size_t n = std::min(A.size(), B.size());
    for (std::size_t i = 0; i < n; ++i) {
        wchar_t a = A[i], b = B[i];
        if (a >= L'a' && a <= L'z') a = static_cast<wchar_t>(a - 32);
        if (b >= L'a' && b <= L'z') b = static_cast<wchar_t>(b - 32);
        if (a != b) return a < b ? -1 : 1;
    }
    if (A.size() == B.size()) return 0;
    return A.size() < B.size() ? -1 : 1;
}

bool SameText(std::wstring_view A, std::wstring_view B) { return A.size() == B.size() && CompareText(A, B) == 0; }

std::wstring StringReplaceAll(std::wstring_view S, std::wstring_view AOld, std::wstring_view ANew) {
    if (AOld.empty()) return std::wstring(S);
    std::wstring r;
    r.reserve(S.size());
    std::size_t pos = 0;
    while (true) {
        const auto f = S.find(AOld, pos);
        if (f == std::wstring_view::npos) break;
        r.append(S.substr(pos, f - pos));
        r.append(ANew);
        pos = f + AOld.size();
    }
    r.append(S.substr(pos));
    return r;
}

std::wstring IntToStr(long long V) { return Pad(V, 1); }

std::wstring IntToHex(unsigned long long V, int ADigits) {
    std::wstring r = HexText(V);
    if (static_cast<int>(r.size()) < ADigits) r.insert(0, static_cast<std::size_t>(ADigits) - r.size(), L'0');
    return r;
}

bool TryStrToInt64(std::wstring_view S, long long& AValue) {
    std::size_t i = 0;
    while (i < S.size() && S[i] == L' ') ++i;
    bool neg = false;
    if (i < S.size() && (S[i] == L'-' || S[i] == L'+')) {
        neg = S[i] == L'-';
        ++i;
    }
    int base = 10;
    if (i < S.size() && S[i] == L'$') {
        base = 16;
        ++i;
    } else if (i + 1 < S.size() && S[i] == L'0' && (S[i + 1] == L'x' || S[i + 1] == L'X')) {
        base = 16;
        i += 2;
    }
    if (i >= S.size()) return false;
    unsigned long long v = 0;
    for (; i < S.size(); ++i) {
        const wchar_t c = S[i];
        int d;
        if (c >= L'0' && c <= L'9')
            d = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            d = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            d = c - L'A' + 10;
        else
            return false;
        if (v > (~0ULL - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (base == 10) {
        if (neg ? v > 9223372036854775808ULL : v > 9223372036854775807ULL) return false;
        AValue = neg ? static_cast<long long>(0ULL - v) : static_cast<long long>(v);
    } else {
        AValue = static_cast<long long>(neg ? 0ULL - v : v);
    }
    return true;
}

bool TryStrToInt(std::wstring_view S, int& AValue) {
    long long v = 0;
    if (!TryStrToInt64(S, v)) return false;
    if (v < -2147483648LL || v > 4294967295LL) return false;
    // Hexadecimal texts up to $FFFFFFFF wrap as Delphi's Val does; decimal texts must fit.
    const bool hex = S.find(L'$') != std::wstring_view::npos || S.find(L'x') != std::wstring_view::npos ||
                     S.find(L'X') != std::wstring_view::npos;
    if (!hex && v > 2147483647LL) return false;
    AValue = static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    return true;
}

int StrToInt(std::wstring_view S) {
    int v = 0;
    if (!TryStrToInt(S, v)) throw EConvertError(L"'" + std::wstring(S) + L"' is not a valid integer value");
    return v;
}

int StrToIntDef(std::wstring_view S, int ADefault) {
    int v = 0;
    return TryStrToInt(S, v) ? v : ADefault;
}

std::wstring BoolToStr(bool B) { return B ? L"True" : L"False"; }

bool TryStrToBool(std::wstring_view S, bool& AValue) {
    // A number first: zero is False, any other number True (blanks around it allowed, "." as the decimal point).
    const std::wstring t = Trim(S);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == L'+' || t[i] == L'-')) ++i;
    std::size_t digits = 0;
    bool nonZero = false;
    for (; i < t.size() && t[i] >= L'0' && t[i] <= L'9'; ++i, ++digits) nonZero |= t[i] != L'0';
    if (i < t.size() && t[i] == L'.')
        for (++i; i < t.size() && t[i] >= L'0' && t[i] <= L'9'; ++i, ++digits) nonZero |= t[i] != L'0';
    if (digits > 0 && i < t.size() && (t[i] == L'e' || t[i] == L'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == L'+' || t[j] == L'-')) ++j;
        const std::size_t first = j;
        while (j < t.size() && t[j] >= L'0' && t[j] <= L'9') ++j;
        if (j > first) i = j;
    }
    if (digits > 0 && i == t.size()) {
        AValue = nonZero;
        return true;
    }
    if (SameText(S, L"True")) {
        AValue = true;
        return true;
    }
    if (SameText(S, L"False")) {
        AValue = false;
        return true;
    }
    return false;
}

bool StrToBoolDef(std::wstring_view S, bool ADefault) {
    bool value = ADefault;
    return TryStrToBool(S, value) ? value : ADefault;
}

// ---------------------------------------------------------------------------------------------------------------
// TDateTime

namespace {

// Days from 1 January of year 1 to 30 December 1899.
constexpr long long DateDelta = 693594;
const int MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}, {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Splits a value into whole days (relative to 30 December 1899) and milliseconds of the day, rounding to the
// millisecond as the run-time library does (a value within half a millisecond of midnight rolls over).
void SplitDateTime(TDateTime AValue, long long& ADays, long long& AMs) {
    // NaN and infinities decode as the date before year 1 (all zeros); other values are held within 10^9 days,
    // which keeps the millisecond count inside a long long (beyond year 9999 nothing is meaningful anyway).
    if (!std::isfinite(AValue)) AValue = -static_cast<double>(DateDelta);
    AValue = std::clamp(AValue, -1e9, 1e9);
    const long long total = std::llround(AValue * MSecsPerDay);
    ADays = total / 86400000LL;
    AMs = (total < 0 ? -total : total) % 86400000LL;
}

}  // namespace

bool IsLeapYear(int AYear) { return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0); }

int DaysInAMonth(int AYear, int AMonth) { return MonthDays[IsLeapYear(AYear) ? 1 : 0][AMonth - 1]; }

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime& AResult) {
    if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1) return false;
    const auto& md = MonthDays[IsLeapYear(AYear) ? 1 : 0];
    if (ADay > md[AMonth - 1]) return false;
    long long days = ADay;
    for (int m = 0; m < AMonth - 1; ++m) days += md[m];
    const long long y = AYear - 1;
    days += y * 365 + y / 4 - y / 100 + y / 400;
    AResult = static_cast<double>(days - DateDelta);
    return true;
}

bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond, TDateTime& AResult) {
    if (AHour < 0 || AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59 || AMilliSecond < 0 ||
        AMilliSecond > 999)
        return false;
    AResult = (((AHour * 60.0 + AMinute) * 60.0 + ASecond) * 1000.0 + AMilliSecond) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay) {
    TDateTime r = 0;
    if (!TryEncodeDate(AYear, AMonth, ADay, r)) throw EConvertError(L"Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond) {
    TDateTime r = 0;
    if (!TryEncodeTime(AHour, AMinute, ASecond, AMilliSecond, r)) throw EConvertError(L"Invalid argument to time encode");
    return r;
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMilliSecond) {
    const TDateTime d = EncodeDate(AYear, AMonth, ADay);
    const TDateTime t = EncodeTime(AHour, AMinute, ASecond, AMilliSecond);
    return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime AValue, int& AYear, int& AMonth, int& ADay) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    long long t = days + DateDelta;  // days since 1 January of year 1, that day being 1
    if (t <= 0) {
        AYear = AMonth = ADay = 0;
        return;
    }
    --t;
    long long y = 1;
    const long long d400 = 146097, d100 = 36524, d4 = 1461;
    y += (t / d400) * 400;
    t %= d400;
    long long i = t / d100;
    if (i == 4) i = 3;
    y += i * 100;
    t -= i * d100;
    y += (t / d4) * 4;
    t %= d4;
    i = t / 365;
    if (i == 4) i = 3;
    y += i;
    t -= i * 365;
    AYear = static_cast<int>(y);
    const auto& md = MonthDays[IsLeapYear(AYear) ? 1 : 0];
    int m = 0;
    while (t >= md[m]) {
        t -= md[m];
        ++m;
    }
    AMonth = m + 1;
    ADay = static_cast<int>(t) + 1;
}

void DecodeTime(TDateTime AValue, int& AHour, int& AMinute, int& ASecond, int& AMilliSecond) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    AHour = static_cast<int>(ms / 3600000);
    AMinute = static_cast<int>(ms / 60000 % 60);
    ASecond = static_cast<int>(ms / 1000 % 60);
    AMilliSecond = static_cast<int>(ms % 1000);
}

void DecodeDateTime(TDateTime AValue, int& AYear, int& AMonth, int& ADay, int& AHour, int& AMinute, int& ASecond,
                    int& AMilliSecond) {
    DecodeDate(AValue, AYear, AMonth, ADay);
    DecodeTime(AValue, AHour, AMinute, ASecond, AMilliSecond);
}

int DayOfWeek(TDateTime AValue) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    // 30 December 1899 was a Saturday (7).
    long long w = (days + DateDelta) % 7;  // 1 January of year 1 (t=1) was a Monday
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;  // t%7: 0 = Sunday
}

bool IsInDateTimeRange(TDateTime AValue) {
    if (!std::isfinite(AValue)) return false;
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    // 2958465 is 31 December 9999; a day before 1 January 0001 decodes to the year 0.
    return days + DateDelta >= 1 && days <= 2958465;
}

TDateTime DateOf(TDateTime AValue) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime AValue) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    return static_cast<double>(ms) / MSecsPerDay;
}

TDateTime Now() {
    const auto c = platform::NowLocal();
    return EncodeDateTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Millisecond);
}

TDateTime Date() { return DateOf(Now()); }


namespace {
// Moments as milliseconds on a straight line: whole days plus the time of day.
long long LinearMs(TDateTime AValue) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    return days * 86400000LL + ms;
}
}  // namespace

TDateTime IncMilliSecond(TDateTime AValue, long long AMilliSeconds) {
    const long long ms = LinearMs(AValue) + AMilliSeconds;
    long long days = ms / 86400000LL;
    if (ms % 86400000LL < 0) --days;
    const double time = static_cast<double>(ms - days * 86400000LL) / MSecsPerDay;
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

long long MilliSecondsBetween(TDateTime A, TDateTime B) {
    const long long d = LinearMs(A) - LinearMs(B);
    return d < 0 ? -d : d;
}
long long SecondsBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 1000; }
long long MinutesBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 60000; }
long long HoursBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 3600000; }
long long DaysBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 86400000; }

long long DateTimeToUnix(TDateTime AValue) { return static_cast<long long>(std::llround((AValue - UnixDateDelta) * SecsPerDay)); }

TDateTime UnixToDateTime(long long ASeconds) { return UnixDateDelta + static_cast<double>(ASeconds) / SecsPerDay; }

const TFormatSettings& FormatSettings() {
    static const TFormatSettings settings = platform::ReadLocaleSettings();
    return settings;
}

TFormatSettings InvariantFormatSettings() {
    TFormatSettings s;
    s.DecimalSeparator = L'.';
    s.ThousandSeparator = L',';
    s.DateSeparator = L'-';
    s.TimeSeparator = L':';
    s.ShortDateFormat = L"yyyy-mm-dd";
    s.LongTimeFormat = L"hh:nn:ss";
    SetEnglishNames(s);
    return s;
}

void SetEnglishNames(TFormatSettings& ASettings) {
    static const wchar_t* const sm[12] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    static const wchar_t* const lm[12] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                          L"July",    L"August",   L"September", L"October", L"November", L"December"};
    static const wchar_t* const sd[7] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
    static const wchar_t* const ld[7] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
    for (int i = 0; i < 12; ++i) {
        ASettings.ShortMonthNames[i] = sm[i];
        ASettings.LongMonthNames[i] = lm[i];
    }
    for (int i = 0; i < 7; ++i) {
        ASettings.ShortDayNames[i] = sd[i];
        ASettings.LongDayNames[i] = ld[i];
    }
}

namespace {


void AppendFormatted(std::wstring& out, std::wstring_view F, TDateTime AValue, const TFormatSettings& S, int ADepth) {
    int y, mo, d, h, mi, se, ms;
    DecodeDateTime(AValue, y, mo, d, h, mi, se, ms);
    bool hasAmPm = false;
    for (std::size_t k = 0; k < F.size() && !hasAmPm; ++k) {
        const auto at = [&](std::size_t AIndex) { return AIndex < F.size() ? static_cast<wchar_t>(F[AIndex] & ~0x20) : 0; };
        if (at(k) != L'A') continue;
        hasAmPm = (at(k + 1) == L'M' && (F.size() > k + 2 && F[k + 2] == L'/') && at(k + 3) == L'P' && at(k + 4) == L'M') ||
                  (F.size() > k + 1 && F[k + 1] == L'/' && at(k + 2) == L'P') ||
                  (at(k + 1) == L'M' && at(k + 2) == L'P' && at(k + 3) == L'M');
    }
    bool lastWasHour = false;
    std::size_t i = 0;
    const std::size_t n = F.size();
    auto count = [&](wchar_t c) {
        std::size_t k = 0;
        while (i + k < n && (F[i + k] == c || F[i + k] == static_cast<wchar_t>(c ^ 0x20))) ++k;
        return static_cast<int>(k);
    };
    while (i < n) {
        const wchar_t c = F[i];
        const wchar_t u = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
        if (c == L'"' || c == L'\'') {
            const auto end = F.find(c, i + 1);
            const auto stop = end == std::wstring_view::npos ? n : end;
            out.append(F.substr(i + 1, stop - i - 1));
            i = stop == n ? n : stop + 1;
            continue;
        }
        switch (u) {
            case L'Y': {
                const int k = count(c);
                i += static_cast<std::size_t>(k);
                out += k <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
                lastWasHour = false;
                break;
            }
            case L'M': {
                const int k = count(c);
                i += static_cast<std::size_t>(k);
                if (lastWasHour && k <= 2) {
                    out += k == 1 ? Pad(mi, 1) : Pad(mi, 2);
                } else if (k == 1) {
                    out += Pad(mo, 1);
                } else if (k == 2) {
                    out += Pad(mo, 2);
                } else if (mo >= 1 && mo <= 12) {
                    // No name for the month 0 of a date before year 1.
                    out += k == 3 ? S.ShortMonthNames[mo - 1] : S.LongMonthNames[mo - 1];
                }
                lastWasHour = false;
                break;
            }
            case L'D': {
                const int k = count(c);
                i += static_cast<std::size_t>(k);
                const int dow = DayOfWeek(AValue) - 1;
                if (k == 1)
                    out += Pad(d, 1);
                else if (k == 2)
                    out += Pad(d, 2);
                else if (k == 3)
                    out += S.ShortDayNames[dow];
                else if (k == 4)
                    out += S.LongDayNames[dow];
                else if (k == 5 && ADepth < 2)
                    AppendFormatted(out, S.ShortDateFormat, AValue, S, ADepth + 1);
                lastWasHour = false;
                break;
            }
            case L'H': {
                const int k = count(c);
                i += static_cast<std::size_t>(k);
                int hh = h;
                if (hasAmPm) {
                    hh = h % 12;
                    if (hh == 0) hh = 12;
                }
                out += k == 1 ? Pad(hh, 1) : Pad(hh, 2);
                lastWasHour = true;
                break;
            }
            case L'N': {
                const int k = count(c);
                i += static_cast<std::size_t>(k);
                out += k == 1 ? Pad(mi, 1) : Pad(mi, 2);
                lastWasHour = false;
                break;
            }
            case L'S': {
                const int k = count(c);
                i += static_cast<std::size_t>(k);
                out += k == 1 ? Pad(se, 1) : Pad(se, 2);
                lastWasHour = false;
                break;
            }
            case L'Z': {
                const int k = count(c);
                i += static_cast<std::size_t>(k);
                out += k == 1 ? Pad(ms, 1) : Pad(ms, 3);
                lastWasHour = false;
                break;
            }
            case L'T': {
                const int k = count(c);
                i += static_cast<std::size_t>(k);
                if (ADepth < 2) AppendFormatted(out, k == 1 ? std::wstring_view(L"h:nn") : std::wstring_view(S.LongTimeFormat), AValue, S, ADepth + 1);
                lastWasHour = false;
                break;
            }
            case L'C': {
                ++i;
                if (ADepth < 2) {
                    AppendFormatted(out, S.ShortDateFormat, AValue, S, ADepth + 1);
                    if (h != 0 || mi != 0 || se != 0 || ms != 0) {
                        out += L' ';
                        AppendFormatted(out, S.LongTimeFormat, AValue, S, ADepth + 1);
                    }
                }
                break;
            }
            case L'A': {
                const std::wstring rest = UpperCase(F.substr(i, 5));
                if (rest.rfind(L"AM/PM", 0) == 0) {
                    out += h < 12 ? F.substr(i, 2) : F.substr(i + 3, 2);
                    i += 5;
                } else if (rest.rfind(L"A/P", 0) == 0) {
                    out += h < 12 ? F.substr(i, 1) : F.substr(i + 2, 1);
                    i += 3;
                } else if (rest.rfind(L"AMPM", 0) == 0) {
                    out += h < 12 ? S.TimeAMString : S.TimePMString;
                    i += 4;
                } else {
                    out += c;
                    ++i;
                }
                break;
            }
            case L'/':
                out += S.DateSeparator;
                ++i;
                break;
            case L':':
                out += S.TimeSeparator;
                ++i;
                break;
            default:
                out += c;
                ++i;
                break;
        }
    }
}

}  // namespace

std::wstring FormatDateTime(std::wstring_view AFormat, TDateTime AValue, const TFormatSettings& ASettings) {
    std::wstring out;
    AppendFormatted(out, AFormat.empty() ? std::wstring_view(L"c") : AFormat, AValue, ASettings, 0);
    return out;
}

std::wstring FormatDateTime(std::wstring_view AFormat, TDateTime AValue) { return FormatDateTime(AFormat, AValue, FormatSettings()); }

std::wstring DateToStr(TDateTime AValue, const TFormatSettings& ASettings) {
    return FormatDateTime(ASettings.ShortDateFormat, AValue, ASettings);
}

std::wstring TimeToStr(TDateTime AValue, const TFormatSettings& ASettings) {
    return FormatDateTime(ASettings.LongTimeFormat, AValue, ASettings);
}

std::wstring DateTimeToStr(TDateTime AValue, const TFormatSettings& ASettings) { return FormatDateTime(L"c", AValue, ASettings); }

namespace {

bool ReadNumber(std::wstring_view S, std::size_t& i, int& AValue, int& ADigits) {
    ADigits = 0;
    long long v = 0;
    while (i < S.size() && S[i] >= L'0' && S[i] <= L'9') {
        v = v * 10 + (S[i] - L'0');
        if (v > 100000) return false;
        ++i;
        ++ADigits;
    }
    AValue = static_cast<int>(v);
    return ADigits > 0;
}

void SkipBlanks(std::wstring_view S, std::size_t& i) {
    while (i < S.size() && S[i] == L' ') ++i;
}

// The order of day, month and year in a short date format: "DMY", "MDY" or "YMD".
std::wstring DateOrder(const std::wstring& AFormat) {
    std::wstring order;
    for (wchar_t c : UpperCase(AFormat)) {
        if ((c == L'D' || c == L'M' || c == L'Y') && order.find(c) == std::wstring::npos) order.push_back(c);
    }
    if (order.size() != 3) order = L"DMY";
    return order;
}

bool ScanDate(std::wstring_view S, std::size_t& i, TDateTime& AValue, const TFormatSettings& F) {
    int n[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
    int count = 0;
    SkipBlanks(S, i);
    // A separator may be followed by blanks and may end the date too (Korean "yyyy. M. d.").
    const auto separator = [&] {
        if (i < S.size() && (S[i] == F.DateSeparator || (F.DateSeparator != L'/' && S[i] == L'/'))) {
            ++i;
            SkipBlanks(S, i);
            return true;
        }
        return false;
    };
    while (count < 3) {
        if (!ReadNumber(S, i, n[count], digits[count])) return false;
        ++count;
        const bool separated = separator();
        if (!separated || count == 3) break;
    }
    const std::wstring order = DateOrder(F.ShortDateFormat);
    int y = 0, m = 0, d = 0;
    int cy, cm, cd;
    DecodeDate(vorn::Date(), cy, cm, cd);
    bool yearGiven = true;
    int yearDigits = 4;
    if (count == 3) {
        for (int k = 0; k < 3; ++k) {
            if (order[static_cast<std::size_t>(k)] == L'D') d = n[k];
            if (order[static_cast<std::size_t>(k)] == L'M') m = n[k];
            if (order[static_cast<std::size_t>(k)] == L'Y') {
                y = n[k];
                yearDigits = digits[k];
            }
        }
    } else if (count == 2) {
        yearGiven = false;
        const std::wstring dm = order == L"YMD" ? L"MD" : (order == L"MDY" ? L"MD" : L"DM");
        d = dm[0] == L'D' ? n[0] : n[1];
        m = dm[0] == L'M' ? n[0] : n[1];
        y = cy;
    } else {
        return false;
    }
    if (yearGiven && yearDigits <= 2) {
        // Two-digit years fall within 50 years either side of the current year.
        y += cy / 100 * 100;
        if (y > cy + 50) y -= 100;
        if (y <= cy - 50) y += 100;
    }
    return TryEncodeDate(y, m, d, AValue);
}

// "AM" or "PM", or the settings' designators, at i: 1 for the morning, 2 for the afternoon (i moved past it), 0 none.
int ScanDayHalf(std::wstring_view S, std::size_t& i, const TFormatSettings& F) {
    const std::wstring rest = UpperCase(S.substr(i));
    const std::wstring am = UpperCase(F.TimeAMString), pm = UpperCase(F.TimePMString);
    auto starts = [&](const std::wstring& p) { return !p.empty() && rest.rfind(p, 0) == 0; };
    // The longer of two designators first, so that one that begins with the other is read whole.
    const std::pair<const std::wstring*, int> order[] = {{&am, 1}, {&pm, 2}};
    const bool pmFirst = pm.size() > am.size();
    for (int k = 0; k < 2; ++k) {
        const auto& [text, half] = order[pmFirst ? 1 - k : k];
        if (starts(*text)) {
            i += text->size();
            return half;
        }
    }
    if (starts(L"AM")) {
        i += 2;
        return 1;
    }
    if (starts(L"PM")) {
        i += 2;
        return 2;
    }
    return 0;
}

bool ScanTime(std::wstring_view S, std::size_t& i, TDateTime& AValue, const TFormatSettings& F) {
    int h = 0, mi = 0, se = 0, ms = 0, digits = 0;
    SkipBlanks(S, i);
    // The designator stands before the time in some locales (Korean "tt h:mm:ss"), after it in most.
    int half = ScanDayHalf(S, i, F);
    if (half != 0) SkipBlanks(S, i);
    if (!ReadNumber(S, i, h, digits)) return false;
    auto sep = [&] { return i < S.size() && (S[i] == F.TimeSeparator || S[i] == L':'); };
    if (sep()) {
        ++i;
        if (!ReadNumber(S, i, mi, digits)) return false;
        if (sep()) {
            ++i;
            if (!ReadNumber(S, i, se, digits)) return false;
            if (i < S.size() && (S[i] == L'.' || S[i] == F.DecimalSeparator)) {
                ++i;
                if (!ReadNumber(S, i, ms, digits)) return false;
            }
        }
    }
    if (half == 0) {
        std::size_t after = i;
        SkipBlanks(S, after);
        half = ScanDayHalf(S, after, F);
        if (half != 0) i = after;
    }
    if (half != 0) {
        if (h > 12) return false;
        if (half == 1 && h == 12) h = 0;
        if (half == 2 && h < 12) h += 12;
    }
    return TryEncodeTime(h, mi, se, ms, AValue);
}

}  // namespace

bool TryStrToDate(std::wstring_view S, TDateTime& AValue, const TFormatSettings& ASettings) {
    std::size_t i = 0;
    TDateTime v = 0;
    if (!ScanDate(S, i, v, ASettings)) return false;
    SkipBlanks(S, i);
    if (i != S.size()) return false;
    AValue = v;
    return true;
}

bool TryStrToTime(std::wstring_view S, TDateTime& AValue, const TFormatSettings& ASettings) {
    std::size_t i = 0;
    TDateTime v = 0;
    if (!ScanTime(S, i, v, ASettings)) return false;
    SkipBlanks(S, i);
    if (i != S.size()) return false;
    AValue = v;
    return true;
}

bool TryStrToDateTime(std::wstring_view S, TDateTime& AValue, const TFormatSettings& ASettings) {
    std::size_t i = 0;
    TDateTime d = 0;
    if (ScanDate(S, i, d, ASettings)) {
        SkipBlanks(S, i);
        if (i == S.size()) {
            AValue = d;
            return true;
        }
        TDateTime t = 0;
        if (!ScanTime(S, i, t, ASettings)) return false;
        SkipBlanks(S, i);
        if (i != S.size()) return false;
        AValue = d < 0 ? d - t : d + t;
        return true;
    }
    return TryStrToTime(S, AValue, ASettings);
}

TDateTime StrToDate(std::wstring_view S, const TFormatSettings& ASettings) {
    TDateTime v = 0;
    if (!TryStrToDate(S, v, ASettings)) throw EConvertError(L"'" + std::wstring(S) + L"' is not a valid date");
    return v;
}

TDateTime StrToTime(std::wstring_view S, const TFormatSettings& ASettings) {
    TDateTime v = 0;
    if (!TryStrToTime(S, v, ASettings)) throw EConvertError(L"'" + std::wstring(S) + L"' is not a valid time");
    return v;
}

TDateTime StrToDateTime(std::wstring_view S, const TFormatSettings& ASettings) {
    TDateTime v = 0;
    if (!TryStrToDateTime(S, v, ASettings)) throw EConvertError(L"'" + std::wstring(S) + L"' is not a valid date and time");
    return v;
}

}  // namespace vorn
