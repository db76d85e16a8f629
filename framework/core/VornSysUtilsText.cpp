// The run-time basics: text conversions between UTF-8, UTF-16 (or UTF-32 wide text) and the ANSI code page.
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

namespace sysutils {

// Fills the buffer from its end towards the front, so no reversal is needed. The sign isn't
// counted in ADigits: -5 with two digits gives "-05".
std::wstring Pad(long long V, int ADigits) {
    // Digits written by hand: date texts are made for every log line and exported row.
    wchar_t buffer[24];
    wchar_t* end = buffer + 24;
    wchar_t* p = end;
    unsigned long long u = V < 0 ? 0ULL - static_cast<unsigned long long>(V) : static_cast<unsigned long long>(V);
    // Runs at least once, so that 0 gives a digit. The zero filling after it stops one place short
    // of the buffer's start, which keeps room for the minus sign and limits the result to 23
    // digits.
    do {
        *--p = static_cast<wchar_t>(L'0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (end - p < ADigits && p > buffer + 1) *--p = L'0';
    if (V < 0) *--p = L'-';
    return std::wstring(p, end);
}

std::wstring HexText(unsigned long long V) {
    // The loop below would leave an empty text for 0. For other values it takes the low four bits
    // first, so the digits come out backwards and are reversed at the end.
    if (V == 0) return L"0";
    std::wstring r;
    while (V) {
        r.push_back(L"0123456789ABCDEF"[V & 15]);
        V >>= 4;
    }
    std::reverse(r.begin(), r.end());
    return r;
}

}  // namespace sysutils

// ---------------------------------------------------------------------------------------------------------------
// Text conversions

namespace {


// Writes one code point and returns the place after it; the caller provides the room. With 16-bit
// wchar_t a code point from 0x10000 up takes two units: 0x1F600 less 0x10000 is 0xF600, which
// splits into D83D and DE00.
wchar_t* PutWide(wchar_t* p, std::uint32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *p++ = static_cast<wchar_t>(0xD800 + (cp >> 10));
            *p++ = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            return p;
        }
    }
    *p++ = static_cast<wchar_t>(cp);
    return p;
}

// Reads one code point from wide text; lone surrogates become U+FFFD.
std::uint32_t NextCodePoint(std::wstring_view S, std::size_t& i) {
    // i must be inside S on entry and moves on by one or two units, so the callers' loops always
    // advance.
    std::uint32_t c = static_cast<std::uint32_t>(S[i++]);
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i < S.size()) {
            const auto d = static_cast<std::uint32_t>(S[i]);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                // The second unit is consumed only when it completes a pair; otherwise it stays
                // for the next call, and a normal character after a lone surrogate isn't lost.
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

// Must agree with EncodeUtf8 byte for byte, because WideToUtf8 sizes its buffer with it. Both take
// their code points from NextCodePoint, so a lone surrogate counts as the three bytes of U+FFFD in
// both.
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

// Writes without a terminating zero and returns the end of the output. AOut needs room for
// Utf8Length(S) bytes.
char* EncodeUtf8(char* AOut, std::wstring_view S) {
    for (std::size_t i = 0; i < S.size();) {
        std::uint32_t cp = static_cast<std::uint32_t>(S[i]);
        if (cp < 0x80) {
            *AOut++ = static_cast<char>(cp);
            ++i;
            continue;
        }
        cp = NextCodePoint(S, i);
        // Each branch writes the lead byte and all but the last continuation byte, which is shared
        // below. U+00E9 gives C3 here and A9 there.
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
    // Room for the most the bytes can give (one wide character per byte), then cut to what they gave.
    const std::size_t old = r.size();
    r.resize(old + S.size());
    // DecodeUtf8 returns a pointer into r's own buffer, so its distance from the start is the new
    // length, earlier text included. Nothing may resize r between the decoding and the
    // subtraction.
    r.resize(static_cast<std::size_t>(DecodeUtf8(r.data() + old, S) - r.data()));
}

// The caller must provide room for S.size() wide characters, the most that can be written. No
// terminator is added; the return value is the end of the output. Malformed bytes don't stop the
// decoding but become U+FFFD.
wchar_t* DecodeUtf8(wchar_t* p, std::string_view S) {
    std::size_t i = 0;
    const std::size_t n = S.size();
    const char* const s = S.data();
    while (i < n) {
        // Eight ASCII bytes at a time while there are some (no byte with its top bit set).
        for (std::uint64_t eight = 0; i + 8 <= n; i += 8, p += 8) {
            // Copied rather than read through a cast pointer, as the text may start at any
            // address. The mask is the same for each byte, so byte order doesn't matter.
            std::memcpy(&eight, s + i, 8);
            if (eight & 0x8080808080808080ULL) break;
            for (int k = 0; k < 8; ++k) p[k] = static_cast<wchar_t>(static_cast<unsigned char>(s[i + k]));
        }
        // The block loop may have used up the text, and the read below needs a byte.
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            *p++ = static_cast<wchar_t>(c);
            ++i;
            continue;
        }
        int len = 0;
        // min is the smallest code point that needs this length. It refuses longer spellings than
        // necessary: E0 80 AF decodes to 0x2F, which is below 0x800.
        std::uint32_t cp = 0, min = 0;
        if (c == 0xC0 || c == 0xC1 || c >= 0xF5) {
            // Bytes that never start a valid sequence.
            *p++ = static_cast<wchar_t>(0xFFFD);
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
            *p++ = static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        // k counts the bytes that belong to the sequence so far and stops before the first one
        // that isn't a continuation byte, or at the end of the text.
        int k = 1;
        for (; k < len && i + k < n; ++k) {
            const auto d = static_cast<unsigned char>(S[i + k]);
            if ((d & 0xC0) != 0x80) break;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            *p++ = static_cast<wchar_t>(0xFFFD);
            // Skips only the bytes accepted, at least the lead byte, so the one that broke the
            // sequence is read afresh: E2 82 41 gives one U+FFFD and then "A".
            i += static_cast<std::size_t>(k);
            continue;
        }
        // A valid sequence of len bytes gives one wide character, or a surrogate pair for four bytes.
        p = PutWide(p, cp);
        i += static_cast<std::size_t>(len);
    }
    return p;
}

std::u16string WideToUtf16(std::wstring_view S) {
    std::u16string r;
    r.reserve(S.size());
    if constexpr (sizeof(wchar_t) == 2) {
        // With 16-bit wchar_t the units are copied unchanged, lone surrogates included; only the
        // branch for wider characters replaces those with U+FFFD.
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
            // The bound on i + 1 comes before the look at the next unit, so a high surrogate at
            // the very end falls through to the replacement below.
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

// The ANSI code page belongs to the system, so both directions are left to the platform layer.
std::wstring AnsiToWide(const std::string& S) { return platform::AnsiToWide(S); }
std::string WideToAnsi(const std::wstring& S) { return platform::WideToAnsi(S); }

}  // namespace vorn
