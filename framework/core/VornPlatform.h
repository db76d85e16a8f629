// The few operating-system facilities that portable framework code needs, behind plain functions.
// One implementation for Windows (VornPlatform_win.cpp) and one for POSIX (VornPlatform_posix.cpp);
// nothing else in the portable modules includes a system header.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "VornFormatSettings.h"

namespace vorn::platform {

#ifdef _WIN32
// Starts Winsock once for the process (the log's datagrams, the HTTP client and the system queries share it) and
// answers WSAStartup's result: 0 when it runs. Thread-safe.
int StartWinsock() noexcept;
#endif

// The first IPv4 address of a host name (a dotted address as it stands), in network order. 0 when it resolved;
// otherwise the resolver's error code, which ResolveErrorText describes. On Windows it starts Winsock first.
int ResolveIPv4(const std::wstring& AHost, std::array<std::uint8_t, 4>& AAddress) noexcept;
std::wstring ResolveErrorText(int ACode);

// Identifier of the calling thread as the system reports it (GetCurrentThreadId / gettid).
std::uint32_t CurrentThreadId();

// Milliseconds since the system started (GetTickCount semantics: wraps at 2^32).
std::uint32_t TickCount();

// Wall clock in local time, broken down.
struct LocalClock {
    int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
LocalClock NowLocal();

// Minutes that local time is ahead of UTC at the given UTC moment (seconds since the Unix epoch).
// Throws std::runtime_error when the time-zone rules cannot be read.
int LocalOffsetMinutesAtUtc(std::int64_t AUnixSeconds);
// Minutes that local time is ahead of UTC right now, from the zone's current standard or daylight bias.
// Throws std::runtime_error when the system cannot report its time zone.
int CurrentLocalOffsetMinutes();

// The user's locale (Windows) or the C library's defaults with English names (POSIX).
TFormatSettings ReadLocaleSettings();
#ifdef _WIN32
// A Windows date or time picture ("M/d/yyyy", "h:mm:ss tt", with 'quoted' literal text) in the framework's mask
// letters ("m/d/yyyy", "h:nn:ss ampm", literal text in double quotes).
std::wstring ConvertDatePicture(const std::wstring& APicture);
#endif

// Text conversions between UTF-16 code units held in std::wstring (Windows) or code points (POSIX).
std::wstring AnsiToWide(const std::string& S);   // the system's ANSI code page (Windows-1252 on POSIX)
std::string WideToAnsi(const std::wstring& S);   // unmappable characters become '?' (no look-alikes)

// Writes a line to the debugger (OutputDebugStringW); on POSIX there is no debugger channel: does nothing.
void DebuggerOutput(const std::wstring& S) noexcept;

// The path delimiter of file names ('\\' on Windows, '/' elsewhere), and whether a character ends a folder part
// of a file name (on Windows also '/' and the drive colon).
wchar_t PathDelimiter() noexcept;
bool IsPathDelimiter(wchar_t C) noexcept;

// The system's message for an error code, trailing blanks, line breaks and full stops removed.
std::wstring SystemErrorText(std::uint32_t ACode);
// The calling thread's last error code (GetLastError / errno).
std::uint32_t LastErrorCode();

// Case-insensitive locale comparison (CompareStringW with NORM_IGNORECASE on Windows; simple folding on POSIX).
int CompareTextLocale(const std::wstring& A, const std::wstring& B, bool ACaseSensitive);

}  // namespace vorn::platform

#include <string_view>

namespace vorn::platform {

// Whole-file reads and writes by a wide file name (CreateFileW on Windows; the UTF-8 name elsewhere).
struct FileIoResult {
    bool Ok = false;
    bool OpenFailed = false;       // the file could not be opened or created; ErrorCode says why
    std::uint32_t ErrorCode = 0;   // the system's error code
};
FileIoResult ReadFileBytes(const std::wstring& AFileName, std::string& ABytes);
// Creates or truncates the file and writes ABytes.
FileIoResult WriteFileBytes(const std::wstring& AFileName, std::string_view ABytes);

}  // namespace vorn::platform
