// The run-time basics: string helpers, number texts and file-name parts.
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
// String helpers

std::wstring Trim(std::wstring_view S) {
    // Control characters such as tabs and line ends count as blanks, as everything up to the space
    // does. The second loop stops at b, so a text of blanks only gives an empty result.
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
    // i stays one past the character looked at, so the unsigned index can count down to 0 without
    // wrapping.
    for (std::size_t i = AName.size(); i > 0; --i)
        if (platform::IsPathDelimiter(AName[i - 1])) return i;
    return 0;
}
}  // namespace

// Keeps the trailing delimiter, so this result followed by that of ExtractFileName is the whole
// name again.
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
    // A dot before the file part belongs to a folder name and isn't an extension. AExt brings its
    // own dot; an empty AExt removes the extension.
    std::wstring r(AName.substr(0, dot != std::wstring_view::npos && dot >= start ? dot : AName.size()));
    r += AExt;
    return r;
}

// Only a to z change; accented and other letters stay as they are, whatever the locale. LowerCase
// and CompareText keep to the same range.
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

// Compares by character code after folding to upper case, so the underscore sorts after the
// letters A to Z. When one text is the start of the other, the shorter comes first.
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
    // An empty search text would be found at every position without moving pos, and the loop
    // wouldn't end.
    if (AOld.empty()) return std::wstring(S);
    std::wstring r;
    r.reserve(S.size());
    std::size_t pos = 0;
    while (true) {
        const auto f = S.find(AOld, pos);
        if (f == std::wstring_view::npos) break;
        r.append(S.substr(pos, f - pos));
        r.append(ANew);
        // The search goes on after the match in S, so inserted text isn't searched again and
        // matches don't overlap: "aaa" with "aa" replaced by "b" gives "ba".
        pos = f + AOld.size();
    }
    r.append(S.substr(pos));
    return r;
}

std::wstring IntToStr(long long V) { return Pad(V, 1); }

// ADigits is a minimum; longer values aren't cut. A negative number passed in arrives as its
// 64-bit pattern, so -1 gives sixteen F's.
std::wstring IntToHex(unsigned long long V, int ADigits) {
    std::wstring r = HexText(V);
    if (static_cast<int>(r.size()) < ADigits) r.insert(0, static_cast<std::size_t>(ADigits) - r.size(), L'0');
    return r;
}

// Accepts leading spaces, one sign, then decimal digits or hexadecimal ones after "$" or "0x"; the
// sign goes before the prefix, as in "-$10" for -16. Anything after the digits, a space included,
// fails. AValue is written only on success.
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
    // Catches an empty text as well as a sign or prefix with no digit after it.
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
        // Tests before multiplying whether v * base + d still fits in 64 bits:
        // 18446744073709551615 passes, while a last digit of 6 is refused.
        if (v > (~0ULL - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (base == 10) {
        // The negative side reaches one further than the positive, so the limit depends on the
        // sign.
        if (neg ? v > 9223372036854775808ULL : v > 9223372036854775807ULL) return false;
        AValue = neg ? static_cast<long long>(0ULL - v) : static_cast<long long>(v);
    } else {
        // Hexadecimal texts give a bit pattern and may use all 64 bits: $FFFFFFFFFFFFFFFF becomes
        // -1.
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
    // The text has already been parsed, so a "$" or "x" found in it can only be the prefix.
    // Without this test 4294967295 would pass as -1, which only $FFFFFFFF may do.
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
    // Counts digits on both sides of the point, so ".5" and "5." are numbers but a lone "." is
    // not.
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
        // The exponent is consumed only if it has a digit; "1e" leaves i at the e and so isn't a
        // number. Its value plays no part, as it can't make a zero mantissa nonzero.
        if (j > first) i = j;
    }
    if (digits > 0 && i == t.size()) {
        AValue = nonZero;
        return true;
    }
    // The words are compared in any case but with S itself, not the trimmed copy, so blanks around
    // them don't match.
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

}  // namespace vorn
