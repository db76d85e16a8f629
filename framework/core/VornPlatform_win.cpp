// Windows implementation of the platform seam.
#include "VornPlatform.h"

#include <windows.h>

#include <stdexcept>

namespace vorn::platform {

std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

std::uint32_t TickCount() { return ::GetTickCount(); }

LocalClock NowLocal() {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

namespace {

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

// Windows picture strings ("dd/MM/yyyy", "H:mm:ss") to the framework's mask letters ("dd/mm/yyyy", "hh:nn:ss").
std::wstring ConvertDatePicture(const std::wstring& APicture) {
    std::wstring r;
    for (wchar_t c : APicture) {
        if (c == L'M')
            r.push_back(L'm');
        else if (c == L'H')
            r.push_back(L'h');
        else if (c == L'm')
            r.push_back(L'n');
        else if (c == L't')
            continue;
        else
            r.push_back(c);
    }
    return r;
}

}  // namespace

int LocalOffsetMinutesAtUtc(std::int64_t AUnixSeconds) {
    const FILETIME utc = UnixToFileTime(AUnixSeconds);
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
    const int n = ::WideCharToMultiByte(CP_ACP, 0, S.data(), static_cast<int>(S.size()), nullptr, 0, "?", nullptr);
    std::string r(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, S.data(), static_cast<int>(S.size()), r.data(), n, "?", nullptr);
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

struct FileHandle {
    HANDLE H;
    explicit FileHandle(HANDLE AHandle) : H(AHandle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (H != INVALID_HANDLE_VALUE) ::CloseHandle(H);
    }
    bool Close() {
        const BOOL ok = ::CloseHandle(H);
        H = INVALID_HANDLE_VALUE;
        return ok != FALSE;
    }
};
}  // namespace

FileIoResult ReadFileBytes(const std::wstring& AFileName, std::string& ABytes) {
    FileHandle file(::CreateFileW(AFileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.H == INVALID_HANDLE_VALUE) return {false, true, ::GetLastError()};
    ABytes.clear();
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.H, &size) && size.QuadPart > 0) ABytes.reserve(static_cast<std::size_t>(size.QuadPart) + FileChunk);
    for (;;) {
        const std::size_t used = ABytes.size();
        ABytes.resize(used + FileChunk);
        DWORD got = 0;
        if (!::ReadFile(file.H, ABytes.data() + used, static_cast<DWORD>(FileChunk), &got, nullptr)) return {false, false, ::GetLastError()};
        ABytes.resize(used + got);
        if (got == 0) break;
    }
    return {true, false, 0};
}

FileIoResult WriteFileBytes(const std::wstring& AFileName, std::string_view ABytes) {
    FileHandle file(::CreateFileW(AFileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.H == INVALID_HANDLE_VALUE) return {false, true, ::GetLastError()};
    while (!ABytes.empty()) {
        const DWORD part = static_cast<DWORD>(ABytes.size() < FileChunk ? ABytes.size() : FileChunk);
        DWORD written = 0;
        if (!::WriteFile(file.H, ABytes.data(), part, &written, nullptr) || written == 0) return {false, false, ::GetLastError()};
        ABytes.remove_prefix(written);
    }
    if (!file.Close()) return {false, false, ::GetLastError()};
    return {true, false, 0};
}

}  // namespace vorn::platform
