// The run-time basics: Format and FormatFloat.
#include "VornSysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "VornPlatform.h"
#include "VornSysUtilsInternal.h"

namespace vorn {

using sysutils::HexText;
using sysutils::Pad;

// ---------------------------------------------------------------------------------------------------------------
// Format

namespace {

// Both error helpers quote the whole format text, not only the bad specifier, and are marked
// noreturn because Format calls them in places where no usable value exists to go on with.
[[noreturn]] void FormatError(std::wstring_view AFormat) {
    throw EConvertError(L"Format '" + std::wstring(AFormat) + L"' invalid or incompatible with argument");
}

[[noreturn]] void ArgumentMissing(std::wstring_view AFormat) {
    throw EConvertError(L"No argument for format '" + std::wstring(AFormat) + L"'");
}

// Widens byte by byte, which is enough for the digits, signs and points that snprintf writes. The
// step through unsigned char keeps a byte above 0x7F from turning negative.
std::wstring Narrow2Wide(const char* s) {
    std::wstring r;
    for (; *s; ++s) r.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
    return r;
}

// A separator follows a digit when the count of digits still to come is a multiple of three: in
// "1234567" six are left after the 1 and three after the 4, which gives 1,234,567. The text must
// hold digits only, since a sign would be counted as one. A separator of 0 turns grouping off.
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
    // Works on the magnitude only; FixedText and FormatFloat put the sign back. "%.14e" writes one
    // digit before the point and 14 after it. For 2.25 with one decimal the digits start 225, keep
    // is 2, the third digit 5 rounds up, and 23 is laid out as 2.3.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(V));
    std::string digits;
    // Only digits are collected, so the decimal point drops out and its place is known from exp10
    // alone.
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    const char* e = std::strchr(buf, 'e');
    int exp10 = e ? std::atoi(e + 1) : 0;
    // digits represent d.ddd... x 10^exp10; keep exp10 + 1 + ADecimals digits.
    const int keep = exp10 + 1 + ADecimals;
    // The value lies more than one place below the last decimal shown, so it can't round up: 0.001
    // with one decimal has exp10 -3 and keep -1, giving "0.0". A keep of 0 must go on, because
    // 0.05 with one decimal still rounds to 0.1.
    if (keep < 0) return ADecimals > 0 ? "0." + std::string(static_cast<std::size_t>(ADecimals), '0') : "0";
    if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
        digits.resize(static_cast<std::size_t>(keep));
        if (up) {
            // The carry runs left through the nines. 9.99 with one decimal keeps 99, which becomes
            // 00.
            int k = keep - 1;
            while (k >= 0 && digits[static_cast<std::size_t>(k)] == '9') digits[static_cast<std::size_t>(k--)] = '0';
            if (k >= 0)
                ++digits[static_cast<std::size_t>(k)];
            else {
                // Each kept digit was a nine, or none was kept, so a new leading 1 is needed and
                // the exponent grows with it: 9.99 becomes 100 with exp10 1, laid out as 10.0.
                digits.insert(0, "1");
                ++exp10;
            }
        }
    } else {
        // More places are wanted than there are significant digits; the rest are zeros, not
        // further binary digits of the double.
        digits.append(static_cast<std::size_t>(keep) - digits.size(), '0');
    }
    // Lay the digits out as integer part and ADecimals fraction digits.
    const int intLen = exp10 + 1;
    std::string intPart, frac;
    if (intLen <= 0) {
        intPart = "0";
        // A value below 1 needs the zeros between the point and its first digit: 0.05 with two
        // decimals has exp10 -2, so intLen is -1 and one zero goes before the 5.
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
    // NaN and infinity must leave here, since the digit routine needs a number with an exponent.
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
    // The sign is judged after rounding, so -0.001 with two decimals gives 0.00 and not -0.00.
    const bool neg = V < 0 && !std::all_of(s.begin(), s.end(), [](wchar_t c) { return c == L'0' || c == L'.'; });
    std::wstring r = neg ? L"-" : L"";
    r += AGroup ? GroupThousands(intPart, AThousand) : intPart;
    if (!frac.empty()) {
        r.push_back(ADec);
        r += frac;
    }
    return r;
}

// APrecision counts all significant digits, so one fewer goes after the point, and it is held to
// 1..18. 1234.5 with precision 5 gives 1.2345E+003.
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
    // The C library writes at least two exponent digits; this text has at least three.
    if (digits.size() < 3) digits = std::string(3 - digits.size(), '0') + digits;
    std::wstring r = Narrow2Wide(mant.c_str());
    std::replace(r.begin(), r.end(), L'.', ADec);
    r += L'E';
    r += static_cast<wchar_t>(sign);
    r += Narrow2Wide(digits.c_str());
    return r;
}

// "%G" chooses between fixed and scientific notation and drops trailing zeros. A precision outside
// 1..18 becomes 15 here, rather than the nearest bound as in ScientificText.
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
        // The exponent is rebuilt with its sign but without leading zeros, so 1E-05 becomes 1E-5.
        std::string mant = s.substr(0, e), ex = s.substr(e + 1);
        const char sign = ex[0];
        std::string digits = ex.substr(1);
        while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
        r = Narrow2Wide(mant.c_str()) + L"E" + (sign == '-' ? L"-" : L"+") + Narrow2Wide(digits.c_str());
    }
    std::replace(r.begin(), r.end(), L'.', ADec);
    return r;
}


}  // namespace

// Walks the format once, copying plain text and replacing each specifier, whose parts come in a
// fixed order: % [index:] [-] [width] [.precision] type. argIndex is the next argument to take; a
// '*' moves it as well as a value does. Arguments left over at the end are ignored.
std::wstring Format(std::wstring_view AFormat, const TVarRecs& AArgs) {
    const TFormatSettings& fs = FormatSettings();
    std::wstring out;
    out.reserve(AFormat.size() + 16 * AArgs.size());
    std::size_t argIndex = 0;
    const std::size_t n = AFormat.size();
    std::size_t i = 0;

    // Reads a number at i, or takes it from the next argument for '*'. It returns false and leaves
    // i, argIndex and AValue alone when neither is there, so callers can set their default
    // beforehand.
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
                // Checked at every digit, so a long run of digits is refused before v can
                // overflow.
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
        // A number right after the percent sign may be an index or a width; only the colon after
        // it tells. In "%2:s" it is an index, in "%10d" the width.
        bool hasFirst = readNumber(first);
        if (hasFirst && i < n && AFormat[i] == L':') {
            ++i;
            // The index counts from 0, and later specifiers go on from it: "%1:s %s" takes
            // arguments 1 and 2, and "%0:s %0:s" the same one twice.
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
        // -1 means no precision was given, which lets each type apply its own default. A point
        // without a number means 0, so "%.f" shows no decimals.
        int prec = -1;
        if (i < n && AFormat[i] == L'.') {
            ++i;
            if (!readNumber(prec)) prec = 0;
        }
        if (i >= n) FormatError(AFormat);
        const wchar_t type = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(AFormat[i])));
        ++i;
        if (argIndex >= AArgs.size()) ArgumentMissing(AFormat);
        // The value is taken after any '*' arguments, so the arguments must be in the order width,
        // precision, value.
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
                    // A 32-bit argument is read as 32 unsigned bits, so -1 gives 4294967295 and
                    // not the 64-bit maximum.
                    mag = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.AsInt()));
                } else if (type == L'u' || kind == TVarRec::Kind::UInt64) {
                    mag = static_cast<unsigned long long>(a.AsInt());
                } else {
                    const long long v = a.AsInt();
                    neg = v < 0;
                    // Negated as unsigned, because the smallest 64-bit integer has no positive
                    // counterpart and negating it as signed would overflow.
                    mag = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                }
                std::wstring digits = std::to_wstring(mag);
                // For integers the precision is a minimum count of digits, and the sign isn't
                // counted: "%.5d" of -42 gives -00042.
                if (prec > 0 && static_cast<int>(digits.size()) < prec) digits.insert(0, static_cast<std::size_t>(prec) - digits.size(), L'0');
                text = neg ? L"-" + digits : digits;
                break;
            }
            case L'x': {
                if (!isInt) FormatError(AFormat);
                unsigned long long v = static_cast<unsigned long long>(a.AsInt());
                // Drops the sign extension of a 32-bit argument: -1 shows as FFFFFFFF, not as
                // sixteen F's.
                if (kind == TVarRec::Kind::Integer) v &= 0xFFFFFFFFULL;
                text = HexText(v);
                if (prec > 0 && static_cast<int>(text.size()) < prec) text.insert(0, static_cast<std::size_t>(prec) - text.size(), L'0');
                break;
            }
            case L'p': {
                if (kind != TVarRec::Kind::Pointer) FormatError(AFormat);
                text = HexText(reinterpret_cast<std::uintptr_t>(a.AsPointer()));
                // Pointers are padded to the full address size, 16 digits in a 64-bit program,
                // whatever the precision.
                const std::size_t digits = sizeof(void*) * 2;
                if (text.size() < digits) text.insert(0, digits - text.size(), L'0');
                break;
            }
            case L's': {
                if (kind != TVarRec::Kind::String && kind != TVarRec::Kind::Char) FormatError(AFormat);
                text = a.AsString();
                // For text the precision is a maximum length and cuts the end off.
                if (prec >= 0 && static_cast<std::size_t>(prec) < text.size()) text.resize(static_cast<std::size_t>(prec));
                break;
            }
            case L'f':
            case L'n':
            case L'm':
            case L'e':
            case L'g': {
                // Integer arguments aren't converted for the floating-point types; they raise the
                // format error.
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
        // The width is only a minimum: longer text stays whole. It is applied last, so sign,
        // separators and leading zeros all count towards it.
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

// The picture's zeros are digits that must show, and '#' after the point is a digit shown only if
// needed. "#,##0.00" turns 1234.5 into 1,234.50 and 0.5 into 0.50, given those separators.
std::wstring FormatFloat(std::wstring_view APicture, double AValue, wchar_t ADecimalSeparator, wchar_t AThousandSeparator) {
    // Only the first section of a picture is used (no ";" sections).
    std::wstring_view pic = APicture.substr(0, APicture.find(L';'));
    const auto dot = pic.find(L'.');
    const std::wstring_view intPic = pic.substr(0, dot);
    const std::wstring_view fracPic = dot == std::wstring_view::npos ? std::wstring_view() : pic.substr(dot + 1);
    // A comma anywhere in the integer part turns on grouping by threes; its position has no
    // effect.
    const bool group = intPic.find(L',') != std::wstring_view::npos;
    int minInt = 0;
    for (wchar_t c : intPic)
        if (c == L'0') ++minInt;
    int maxFrac = 0, minFrac = 0;
    for (wchar_t c : fracPic) {
        if (c == L'0' || c == L'#') ++maxFrac;
        // The last '0' sets the least count of decimals, so a '#' before it counts as required
        // too. "0.0#" gives minFrac 1 and maxFrac 2, and 0.50 is then trimmed to 0.5.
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
    // A lone zero is dropped first and comes back only if the picture has a '0' before the point:
    // 0.5 is ".5" with "#.##" but "0.5" with "0.##".
    if (ip == L"0") ip.clear();
    // Zeros go in before grouping, so they are grouped as well: 12 with "0,000" gives 0,012.
    if (static_cast<int>(ip.size()) < minInt) ip.insert(0, static_cast<std::size_t>(minInt) - ip.size(), L'0');
    std::wstring r = group ? GroupThousands(ip, AThousandSeparator) : ip;
    if (!fp.empty()) {
        r.push_back(ADecimalSeparator);
        r += fp;
    }
    // The sign goes on last, so that neither the zero filling nor the grouping counts it as a
    // digit.
    if (neg && !r.empty()) r.insert(0, 1, L'-');
    return r;
}

}  // namespace vorn
