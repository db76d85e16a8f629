// POSIX implementation of the platform seam.
#include "VornPlatform.h"

#include "VornSysUtils.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <stdexcept>

namespace vorn::platform {

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

std::uint32_t TickCount() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits and then cut to the low 32, so the count restarts at 0 after 4294967296
    // ms, about 49.7 days. The monotonic clock is not moved by setting the wall clock.
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

LocalClock NowLocal() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    tm t{};
    time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &t);
    // The C library counts years from 1900 and months from 0. Microseconds are truncated, so
    // 999999 gives 999 and never 1000.
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000)};
}

int LocalOffsetMinutesAtUtc(std::int64_t AUnixSeconds) {
    ::tzset();
    time_t secs = static_cast<time_t>(AUnixSeconds);
    tm t{};
    if (::localtime_r(&secs, &t) == nullptr) throw std::runtime_error("localtime_r failed");
    // tm_gmtoff is in seconds east of UTC with daylight time included: 19800 gives 330, -12600
    // gives -210.
    return static_cast<int>(t.tm_gmtoff / 60);
}

int CurrentLocalOffsetMinutes() { return LocalOffsetMinutesAtUtc(static_cast<std::int64_t>(::time(nullptr))); }

TFormatSettings ReadLocaleSettings() {
    TFormatSettings s;
    SetEnglishNames(s);
    return s;
}

namespace {
// Windows-1252 code points for bytes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t Cp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
}  // namespace

std::wstring AnsiToWide(const std::string& S) {
    std::wstring r;
    r.reserve(S.size());
    // The unsigned loop variable matters: with a signed char, bytes from 0x80 up would turn
    // negative and miss the table range.
    for (unsigned char c : S) {
        if (c >= 0x80 && c < 0xA0)
            r.push_back(static_cast<wchar_t>(Cp1252High[c - 0x80]));
        else
            r.push_back(static_cast<wchar_t>(c));
    }
    return r;
}

std::string WideToAnsi(const std::wstring& S) {
    std::string r;
    r.reserve(S.size());
    for (wchar_t w : S) {
        const auto c = static_cast<std::uint32_t>(w);
        // Values 0x80 to 0x9F are not copied although they fit a byte, because the code page gives
        // those bytes other meanings; they end as '?'.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            r.push_back(static_cast<char>(c));
            continue;
        }
        // A reverse search of the table: 0x20AC matches entry 0 and gives byte 0x80. 0xFFFD marks
        // bytes without a character, so it is excluded and stays '?' instead of matching one of
        // them.
        char out = '?';
        for (int i = 0; i < 32; ++i)
            if (Cp1252High[i] == c && c != 0xFFFD) out = static_cast<char>(0x80 + i);
        r.push_back(out);
    }
    return r;
}

void DebuggerOutput(const std::wstring&) noexcept {}

wchar_t PathDelimiter() noexcept { return L'/'; }
bool IsPathDelimiter(wchar_t C) noexcept { return C == L'/'; }

// The first differing character decides; if there is none, the shorter text sorts first, so "ab"
// against "abc" gives -1. Folding can reverse an order: "B" against "a" gives -1 case-sensitively
// but 1 otherwise.
int CompareTextLocale(const std::wstring& A, const std::wstring& B, bool ACaseSensitive) {
    const std::size_t n = A.size() < B.size() ? A.size() : B.size();
    for (std::size_t i = 0; i < n; ++i) {
        wint_t a = static_cast<wint_t>(A[i]), b = static_cast<wint_t>(B[i]);
        if (!ACaseSensitive) {
            a = std::towlower(a);
            b = std::towlower(b);
        }
        if (a != b) return a < b ? -1 : 1;
    }
    if (A.size() == B.size()) return 0;
    return A.size() < B.size() ? -1 : 1;
}

}  // namespace vorn::platform

namespace vorn::platform {

std::wstring SystemErrorText(std::uint32_t ACode) {
    char buf[256];
    // This is the GNU form of strerror_r, which may return a static text and leave buf untouched,
    // so only the returned pointer is used.
    const char* text = ::strerror_r(static_cast<int>(ACode), buf, sizeof buf);
    std::string s = text ? text : "";
    while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ' || s.back() == '.')) s.pop_back();
    std::wstring r;
    for (unsigned char c : s) r.push_back(static_cast<wchar_t>(c));
    return r;
}

std::uint32_t LastErrorCode() { return static_cast<std::uint32_t>(errno); }

}  // namespace vorn::platform

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace vorn::platform {

namespace {
constexpr std::size_t FileChunk = 64 * 1024;

// Owns one file descriptor, with a negative value meaning none. The early returns below rely on
// the destructor to close it; their result, errno included, is built before that close runs.
struct FileHandle {
    int Fd;
    explicit FileHandle(int AFd) : Fd(AFd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (Fd >= 0) ::close(Fd);
    }
    bool Close() {
        const int r = ::close(Fd);
        // Cleared even when close fails, so that the destructor does not close the same number
        // again after it may have been given to another file.
        Fd = -1;
        return r == 0;
    }
};
}  // namespace

FileIoResult ReadFileBytes(const std::wstring& AFileName, std::string& ABytes) {
    FileHandle file(::open(WideToUtf8(AFileName).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Fd < 0) return {false, true, static_cast<std::uint32_t>(errno)};
    struct stat info {};
    // Opening a directory for reading succeeds on POSIX, so it is detected here and reported as a
    // failed open.
    if (::fstat(file.Fd, &info) == 0 && S_ISDIR(info.st_mode)) return {false, true, static_cast<std::uint32_t>(EISDIR)};
    ABytes.clear();
    // The spare chunk leaves room for the last read, the one that returns 0. A file of 100000
    // bytes is read as 65536, 34464 and 0, all within the reserved 165536. The size is only a
    // hint; the loop runs to the end of the file.
    if (info.st_size > 0) ABytes.reserve(static_cast<std::size_t>(info.st_size) + FileChunk);
    for (;;) {
        const std::size_t used = ABytes.size();
        ABytes.resize(used + FileChunk);
        const ssize_t got = ::read(file.Fd, ABytes.data() + used, FileChunk);
        // Trims the buffer to what arrived. A failed read counts as 0 bytes, so a retry after
        // EINTR continues at the same position.
        ABytes.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) {
            if (errno == EINTR) continue;
            return {false, false, static_cast<std::uint32_t>(errno)};
        }
        if (got == 0) break;
    }
    return {true, false, 0};
}

FileIoResult WriteFileBytes(const std::wstring& AFileName, std::string_view ABytes) {
    // O_TRUNC empties an existing file at once, so a later failure leaves it partly written. The
    // process's umask narrows the 0666 mode.
    FileHandle file(::open(WideToUtf8(AFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.Fd < 0) return {false, true, static_cast<std::uint32_t>(errno)};
    while (!ABytes.empty()) {
        const ssize_t written = ::write(file.Fd, ABytes.data(), std::min(ABytes.size(), FileChunk));
        if (written < 0) {
            if (errno == EINTR) continue;
            return {false, false, static_cast<std::uint32_t>(errno)};
        }
        // write may accept fewer bytes than offered, so only the accepted part is dropped and the
        // loop offers the rest.
        ABytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Closed explicitly because some file systems report a failed write only at this point, and
    // the destructor would discard that result.
    if (!file.Close()) return {false, false, static_cast<std::uint32_t>(errno)};
    return {true, false, 0};
}

}  // namespace vorn::platform
