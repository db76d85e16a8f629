// Windows implementation of the platform seam.
#include "VornPlatform.h"

#include <windows.h>

#include <stdexcept>

#include "VornKernelHandles.h"

namespace vorn::platform {

std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

std::uint32_t TickCount() { return ::GetTickCount(); }

LocalClock NowLocal() {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

namespace {

// The Gregorian calendar repeats every 400 years (146097 days, a whole number of weeks): a moment and the same
// moment 400 years later fall on the same day of the month and of the week, which is all that the zone's rules look
// at. The system converts only from 1601 on, so an earlier moment is looked up that many cycles later.
constexpr std::int64_t GregorianCycleSeconds = 146097LL * 86400LL;
constexpr std::int64_t Year1602UnixSeconds = -11612937600LL;  // 1 January 1602, clear of the system's first day

std::int64_t IntoSystemRange(std::int64_t AUnixSeconds) {
    if (AUnixSeconds >= Year1602UnixSeconds) return AUnixSeconds;
    const std::int64_t cycles = (Year1602UnixSeconds - AUnixSeconds + GregorianCycleSeconds - 1) / GregorianCycleSeconds;
    return AUnixSeconds + cycles * GregorianCycleSeconds;
}

FILETIME UnixToFileTime(std::int64_t AUnixSeconds) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(AUnixSeconds + 11644473600LL) * 10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

std::int64_t FileTimeToMinutes(const FILETIME& ft) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 600000000ULL);
}

std::wstring LocaleText(LCTYPE AType, const wchar_t* ADefault) {
    wchar_t buf[128];
    const int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, AType, buf, 128);
    if (n <= 1) return ADefault;
    return std::wstring(buf, static_cast<std::size_t>(n - 1));
}

wchar_t LocaleChar(LCTYPE AType, wchar_t ADefault) {
    const std::wstring s = LocaleText(AType, L"");
    return s.empty() ? ADefault : s[0];
}

// Literal text in the framework's mask: between double quotes, a double quote itself between single ones.
void AppendLiteral(std::wstring& AOut, const std::wstring& AText) {
    std::size_t start = 0;
    while (start < AText.size()) {
        const std::size_t quote = AText.find(L'"', start);
        const std::size_t end = quote == std::wstring::npos ? AText.size() : quote;
        if (end > start) AOut.append(L"\"").append(AText, start, end - start).append(L"\"");
        if (quote == std::wstring::npos) break;
        AOut.append(L"'\"'");
        start = quote + 1;
    }
}

}  // namespace

std::wstring ConvertDatePicture(const std::wstring& APicture) {
    std::wstring r;
    const std::size_t n = APicture.size();
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t c = APicture[i];
        if (c == L'\'') {
            // '' is a quote itself; otherwise literal text up to the next lone quote, '' inside it a quote.
            std::wstring literal;
            if (i + 1 < n && APicture[i + 1] == L'\'') {
                literal = L"'";
                ++i;
            } else {
                for (++i; i < n; ++i) {
                    if (APicture[i] != L'\'') {
                        literal.push_back(APicture[i]);
                    } else if (i + 1 < n && APicture[i + 1] == L'\'') {
                        literal.push_back(L'\'');
                        ++i;
                    } else {
                        break;
                    }
                }
            }
            AppendLiteral(r, literal);
            continue;
        }
        switch (c) {
            case L'M': r.push_back(L'm'); break;       // month
            case L'm': r.push_back(L'n'); break;       // minutes
            case L'h': case L'H': r.push_back(L'h'); break;  // the mask is 12-hour exactly when it shows AM or PM
            case L'd': case L'y': case L's': r.push_back(c); break;
            case L't':
                // "t" and "tt", the one-letter and the whole AM/PM designator: the framework shows the locale's whole
                // designator (it has no one-letter form of the locale's texts).
                while (i + 1 < n && APicture[i + 1] == L't') ++i;
                r.append(L"ampm");
                break;
            case L'g': break;  // the era: the framework's dates carry none
            default:
                // Any other letter is literal on Windows but could be a mask letter of the framework.
                if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'"')
                    AppendLiteral(r, std::wstring(1, c));
                else
                    r.push_back(c);
                break;
        }
    }
    return r;
}

int LocalOffsetMinutesAtUtc(std::int64_t AUnixSeconds) {
    const FILETIME utc = UnixToFileTime(IntoSystemRange(AUnixSeconds));
    SYSTEMTIME su{}, sl{};
    if (!::FileTimeToSystemTime(&utc, &su)) throw std::runtime_error("FileTimeToSystemTime failed");
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &su, &sl)) throw std::runtime_error("SystemTimeToTzSpecificLocalTime failed");
    FILETIME local{};
    if (!::SystemTimeToFileTime(&sl, &local)) throw std::runtime_error("SystemTimeToFileTime failed");
    return static_cast<int>(FileTimeToMinutes(local) - FileTimeToMinutes(utc));
}

int CurrentLocalOffsetMinutes() {
    TIME_ZONE_INFORMATION tz{};
    const DWORD r = ::GetTimeZoneInformation(&tz);
    if (r == TIME_ZONE_ID_INVALID) throw std::runtime_error("GetTimeZoneInformation failed");
    long bias = tz.Bias;
    if (r == TIME_ZONE_ID_DAYLIGHT)
        bias += tz.DaylightBias;
    else if (r == TIME_ZONE_ID_STANDARD)
        bias += tz.StandardBias;
    return static_cast<int>(-bias);
}

TFormatSettings ReadLocaleSettings() {
    TFormatSettings s;
    s.DecimalSeparator = LocaleChar(LOCALE_SDECIMAL, L'.');
    s.ThousandSeparator = LocaleChar(LOCALE_STHOUSAND, L',');
    s.TimeSeparator = LocaleChar(LOCALE_STIME, L':');
    s.DateSeparator = LocaleChar(LOCALE_SDATE, L'/');
    s.ShortDateFormat = ConvertDatePicture(LocaleText(LOCALE_SSHORTDATE, L"dd/MM/yyyy"));
    s.LongTimeFormat = ConvertDatePicture(LocaleText(LOCALE_STIMEFORMAT, L"HH:mm:ss"));
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + i), L"");
        s.LongMonthNames[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SMONTHNAME1 + i), L"");
    }
    // LOCALE_SDAYNAME1 is Monday; the framework's tables start with Sunday.
    for (int i = 0; i < 7; ++i) {
        const int win = (i + 6) % 7;
        s.ShortDayNames[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SABBREVDAYNAME1 + win), L"");
        s.LongDayNames[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SDAYNAME1 + win), L"");
    }
    s.TimeAMString = LocaleText(LOCALE_S1159, L"AM");
    s.TimePMString = LocaleText(LOCALE_S2359, L"PM");
    return s;
}

std::wstring AnsiToWide(const std::string& S) {
    if (S.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_ACP, 0, S.data(), static_cast<int>(S.size()), nullptr, 0);
    std::wstring r(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, S.data(), static_cast<int>(S.size()), r.data(), n);
    return r;
}

std::string WideToAnsi(const std::wstring& S) {
    if (S.empty()) return {};
    // Without WC_NO_BEST_FIT_CHARS the system writes a look-alike for a character the code page lacks (beta as
    // sharp s, an alpha as "a"), silently another text; with it every such character becomes the default "?".
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int n = ::WideCharToMultiByte(CP_ACP, flags, S.data(), static_cast<int>(S.size()), nullptr, 0, "?", nullptr);
    std::string r(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, flags, S.data(), static_cast<int>(S.size()), r.data(), n, "?", nullptr);
    return r;
}

void DebuggerOutput(const std::wstring& S) noexcept { ::OutputDebugStringW(S.c_str()); }

wchar_t PathDelimiter() noexcept { return L'\\'; }
bool IsPathDelimiter(wchar_t C) noexcept { return C == L'\\' || C == L'/' || C == L':'; }

int CompareTextLocale(const std::wstring& A, const std::wstring& B, bool ACaseSensitive) {
    const int r = ::CompareStringW(LOCALE_USER_DEFAULT, ACaseSensitive ? 0 : NORM_IGNORECASE, A.data(), static_cast<int>(A.size()),
                                   B.data(), static_cast<int>(B.size()));
    return r - 2;  // CSTR_LESS_THAN=1, CSTR_EQUAL=2, CSTR_GREATER_THAN=3
}

}  // namespace vorn::platform

namespace vorn::platform {

std::wstring SystemErrorText(std::uint32_t ACode) {
    wchar_t* buf = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                         FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                     nullptr, ACode, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring s;
    if (n > 0 && buf) s.assign(buf, n);
    if (buf) ::LocalFree(buf);
    while (!s.empty() && (s.back() <= L' ' || s.back() == L'.')) s.pop_back();
    return s;
}

std::uint32_t LastErrorCode() { return ::GetLastError(); }

}  // namespace vorn::platform

namespace vorn::platform {

namespace {
constexpr std::size_t FileChunk = 64 * 1024;

}  // namespace

FileIoResult ReadFileBytes(const std::wstring& AFileName, std::string& ABytes) {
    TUniqueFileHandle file(::CreateFileW(AFileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {false, true, ::GetLastError()};
    ABytes.clear();
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) ABytes.reserve(static_cast<std::size_t>(size.QuadPart) + FileChunk);
    for (;;) {
        const std::size_t used = ABytes.size();
        ABytes.resize(used + FileChunk);
        DWORD got = 0;
        if (!::ReadFile(file.get(), ABytes.data() + used, static_cast<DWORD>(FileChunk), &got, nullptr)) return {false, false, ::GetLastError()};
        ABytes.resize(used + got);
        if (got == 0) break;
    }
    return {true, false, 0};
}

FileIoResult WriteFileBytes(const std::wstring& AFileName, std::string_view ABytes) {
    TUniqueFileHandle file(::CreateFileW(AFileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {false, true, ::GetLastError()};
    while (!ABytes.empty()) {
        const DWORD part = static_cast<DWORD>(ABytes.size() < FileChunk ? ABytes.size() : FileChunk);
        DWORD written = 0;
        if (!::WriteFile(file.get(), ABytes.data(), part, &written, nullptr) || written == 0) return {false, false, ::GetLastError()};
        ABytes.remove_prefix(written);
    }
    if (!file.Close()) return {false, false, ::GetLastError()};
    return {true, false, 0};
}

}  // namespace vorn::platform
