// The run-time basics: TDateTime, its encoding and decoding, the clock and date-time texts.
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
// TDateTime

namespace {

// Days from 1 January of year 1 to 30 December 1899.
constexpr long long DateDelta = 693594;
// Row 0 is for common years and row 1 for leap years; the month index is zero-based, so callers
// subtract 1 from a month of 1 to 12.
const int MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}, {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Splits a value into whole days (relative to 30 December 1899) and milliseconds of the day, rounding to the
// millisecond as the run-time library does (a value within half a millisecond of midnight rolls over).
void SplitDateTime(TDateTime AValue, long long& ADays, long long& AMs) {
    // NaN and infinities decode as the date before year 1 (all zeros); other values are held within 10^9 days,
    // which keeps the millisecond count inside a long long (beyond year 9999 nothing is meaningful anyway).
    if (!std::isfinite(AValue)) AValue = -static_cast<double>(DateDelta);
    AValue = std::clamp(AValue, -1e9, 1e9);
    // Rounding to whole milliseconds comes before the split, so day and time always agree: a value
    // a hair below 1.0 becomes 86400000 ms, which is day 1 at 0 ms and not day 0 with a 24th hour.
    const long long total = std::llround(AValue * MSecsPerDay);
    // Division truncates toward zero and the time is the size of the remainder, so below zero the
    // fraction still counts forward from midnight. For example, -1.25 gives day -1 and 21600000
    // ms, which is 06:00 on 29 December 1899.
    ADays = total / 86400000LL;
    AMs = (total < 0 ? -total : total) % 86400000LL;
}

}  // namespace

bool IsLeapYear(int AYear) { return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0); }

// AMonth must lie within 1 to 12; it goes into the table index unchecked, unlike in TryEncodeDate.
int DaysInAMonth(int AYear, int AMonth) { return MonthDays[IsLeapYear(AYear) ? 1 : 0][AMonth - 1]; }

// Builds a day number in which 1 January of year 1 is 1, then shifts it by DateDelta so that 30
// December 1899 becomes 0. On false AResult keeps its old value. The range test on the month must
// stay ahead of the table lookup.
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime& AResult) {
    if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1) return false;
    const auto& md = MonthDays[IsLeapYear(AYear) ? 1 : 0];
    if (ADay > md[AMonth - 1]) return false;
    long long days = ADay;
    for (int m = 0; m < AMonth - 1; ++m) days += md[m];
    const long long y = AYear - 1;
    // Adds the days of all the complete years before AYear, with one leap day per 4 years, less
    // the centuries, plus every 400 years. For 1 January 1900, y is 1899: 693135 + 474 - 18 + 4,
    // plus day 1, is 693596, and less DateDelta that leaves 2.
    days += y * 365 + y / 4 - y / 100 + y / 400;
    AResult = static_cast<double>(days - DateDelta);
    return true;
}

// Gives the time as a fraction of a day in the range 0 up to but not including 1, so 06:00 is
// 0.25. Hour 24 and second 60 are refused, and AResult is then left alone.
bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond, TDateTime& AResult) {
    if (AHour < 0 || AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59 || AMilliSecond < 0 ||
        AMilliSecond > 999)
        return false;
    // The 60.0 makes the whole sum floating-point, so neither the product nor the final division
    // is done in integers.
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
    // Before day 0 the time has to be subtracted, because SplitDateTime reads the fraction by its
    // size alone: 29 December 1899 at 06:00 is -1 - 0.25 = -1.25. Adding would give -0.75, which
    // decodes as 18:00 on day 0.
    return d < 0 ? d - t : d + t;
}

// Undoes TryEncodeDate by peeling off cycles of 400, 100, 4 and 1 years, then months. Dates before
// year 1 come back as 0, 0, 0 with no exception, so callers that index by month must allow for
// month 0.
void DecodeDate(TDateTime AValue, int& AYear, int& AMonth, int& ADay) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    long long t = days + DateDelta;  // days since 1 January of year 1, that day being 1
    if (t <= 0) {
        AYear = AMonth = ADay = 0;
        return;
    }
    // From here t counts from zero, so that the divisions below yield the number of complete
    // cycles.
    --t;
    long long y = 1;
    const long long d400 = 146097, d100 = 36524, d4 = 1461;
    y += (t / d400) * 400;
    t %= d400;
    long long i = t / d100;
    // The last day of a 400-year cycle would otherwise open a fifth century. For 31 December 400,
    // t is 146096 and t / 36524 is 4; held at 3, the remaining 36524 days lead on to year 400.
    if (i == 4) i = 3;
    y += i * 100;
    t -= i * d100;
    y += (t / d4) * 4;
    t %= d4;
    i = t / 365;
    // The same holds for the last day of a leap year that closes a 4-year cycle: t is 1460, 1460 /
    // 365 is 4, and holding it at 3 leaves day 365, which is 31 December of the fourth year.
    if (i == 4) i = 3;
    y += i;
    t -= i * 365;
    AYear = static_cast<int>(y);
    const auto& md = MonthDays[IsLeapYear(AYear) ? 1 : 0];
    int m = 0;
    // The loop needs no bound on m, since t is by now smaller than the length of the year and runs
    // out in December at the latest.
    while (t >= md[m]) {
        t -= md[m];
        ++m;
    }
    AMonth = m + 1;
    ADay = static_cast<int>(t) + 1;
}

// Works on the same rounded value as DecodeDate, so a time that rounds up to midnight gives
// 00:00:00.000 here and the next day there. NaN and infinities give all zeros.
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

// Returns 1 for Sunday up to 7 for Saturday. Day 0 shows it: 693594 % 7 is 6, and adding 1 gives
// 7.
int DayOfWeek(TDateTime AValue) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    // 30 December 1899 was a Saturday (7).
    long long w = (days + DateDelta) % 7;  // 1 January of year 1 (t=1) was a Monday
    // The remainder of a negative number is negative in C++. Without this step dates before year 1
    // would give results below 1, and AppendFormatted would index the day names out of bounds.
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;  // t%7: 0 = Sunday
}

// The test applies to the rounded value, so a moment in the last half millisecond of 31 December
// 9999 rolls over to the next day and is out of range.
bool IsInDateTimeRange(TDateTime AValue) {
    if (!std::isfinite(AValue)) return false;
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    // 2958465 is 31 December 9999; a day before 1 January 0001 decodes to the year 0.
    return days + DateDelta >= 1 && days <= 2958465;
}

// Drops the time by truncating toward zero, not by rounding down: -1.25 gives -1, the same
// calendar day.
TDateTime DateOf(TDateTime AValue) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    return static_cast<double>(days);
}

// The result is never negative: -1.25 gives 0.25, a time that can stand alone or be joined to
// another date.
TDateTime TimeOf(TDateTime AValue) {
    long long days = 0, ms = 0;
    SplitDateTime(AValue, days, ms);
    return static_cast<double>(ms) / MSecsPerDay;
}

TDateTime Now() {
    // Date and time come from a single clock reading, so they cannot fall on different sides of
    // midnight.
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

// Adds on the straight line of LinearMs and then turns the sum back into the signed form that
// SplitDateTime expects. AMilliSeconds may be negative.
TDateTime IncMilliSecond(TDateTime AValue, long long AMilliSeconds) {
    const long long ms = LinearMs(AValue) + AMilliSeconds;
    long long days = ms / 86400000LL;
    // Rounds the day down where the division truncated toward zero, so that the time left over is
    // never negative. For -64800000 ms the quotient 0 becomes day -1, leaving 21600000 ms, and the
    // next lines return -1 - 0.25 = -1.25.
    if (ms % 86400000LL < 0) --days;
    const double time = static_cast<double>(ms - days * 86400000LL) / MSecsPerDay;
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

// The order of the arguments does not matter. The functions below divide this distance and drop
// the rest, so 1999 ms counts as 1 second and 23 hours as 0 days.
long long MilliSecondsBetween(TDateTime A, TDateTime B) {
    const long long d = LinearMs(A) - LinearMs(B);
    return d < 0 ? -d : d;
}
long long SecondsBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 1000; }
long long MinutesBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 60000; }
long long HoursBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 3600000; }
long long DaysBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 86400000; }

// Rounds to the nearest second and applies no time-zone shift, so a local time gives a count of
// local seconds.
long long DateTimeToUnix(TDateTime AValue) { return static_cast<long long>(std::llround((AValue - UnixDateDelta) * SecsPerDay)); }

TDateTime UnixToDateTime(long long ASeconds) { return UnixDateDelta + static_cast<double>(ASeconds) / SecsPerDay; }

// The locale is read once, at the first call, and kept until the program ends. Later changes to
// the system settings are not seen, and the reference stays valid for callers to hold.
const TFormatSettings& FormatSettings() {
    static const TFormatSettings settings = platform::ReadLocaleSettings();
    return settings;
}

// Gives settings that do not depend on the user's locale, for texts that must read the same on
// every machine. Fields not assigned here keep the defaults of TFormatSettings.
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

// Fills in the names only and leaves separators and formats alone. Index 0 is January and Sunday,
// which matches the month - 1 and DayOfWeek - 1 used in AppendFormatted.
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


// Walks the format once, turning each run of a specifier letter into text and appending it to out.
// Specifiers that stand for another format call this function again with ADepth + 1; from depth 2
// on they write nothing, so settings whose formats refer to themselves cannot recurse forever.
void AppendFormatted(std::wstring& out, std::wstring_view F, TDateTime AValue, const TFormatSettings& S, int ADepth) {
    int y, mo, d, h, mi, se, ms;
    DecodeDateTime(AValue, y, mo, d, h, mi, se, ms);
    // The hour usually comes before its designator, so the whole format is searched first to
    // choose between the 12-hour and 24-hour clock. A nested call searches only its own format.
    bool hasAmPm = false;
    for (std::size_t k = 0; k < F.size() && !hasAmPm; ++k) {
        // Clearing bit 0x20 turns a small letter into a capital, and past the end the result is 0,
        // so the look-ahead needs no bounds test. It would alter a slash too, which is why slashes
        // are compared against F directly.
        const auto at = [&](std::size_t AIndex) { return AIndex < F.size() ? static_cast<wchar_t>(F[AIndex] & ~0x20) : 0; };
        if (at(k) != L'A') continue;
        hasAmPm = (at(k + 1) == L'M' && (F.size() > k + 2 && F[k + 2] == L'/') && at(k + 3) == L'P' && at(k + 4) == L'M') ||
                  (F.size() > k + 1 && F[k + 1] == L'/' && at(k + 2) == L'P') ||
                  (at(k + 1) == L'M' && at(k + 2) == L'P' && at(k + 3) == L'M');
    }
    // Lets "m" mean minutes directly after an hour. Separators, quoted text and plain characters
    // leave the flag set, so "hh:mm" gives minutes, while in "hh:nn mm" the "n" clears it and "mm"
    // is the month.
    bool lastWasHour = false;
    std::size_t i = 0;
    const std::size_t n = F.size();
    // Measures the run of one letter at i, in either case, without moving i; each caller advances
    // by the result. Flipping bit 0x20 gives the other case of a letter, so it is meant for
    // letters only.
    auto count = [&](wchar_t c) {
        std::size_t k = 0;
        while (i + k < n && (F[i + k] == c || F[i + k] == static_cast<wchar_t>(c ^ 0x20))) ++k;
        return static_cast<int>(k);
    };
    while (i < n) {
        const wchar_t c = F[i];
        const wchar_t u = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
        if (c == L'"' || c == L'\'') {
            // Quoted text is copied without its quotes and without being interpreted. If the
            // closing quote is absent, the rest of the format counts as quoted.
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
                // One or two letters give the year within its century (2024 gives 24); three or
                // more give the full year at width 4.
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
                // Zero-based with Sunday as 0, to index the day name arrays.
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
                    // On the 12-hour clock hours 0 and 12 both show as 12, and 13 shows as 1.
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
                // Takes one letter at a time, unlike the other specifiers, so "cc" writes the
                // value twice.
                ++i;
                if (ADepth < 2) {
                    AppendFormatted(out, S.ShortDateFormat, AValue, S, ADepth + 1);
                    // At exactly midnight the time is left out and only the date is written.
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
                    // The text is taken from the format itself, so its case is kept: "am/pm"
                    // writes "pm" where "AM/PM" writes "PM". Only "AMPM" below uses the
                    // designators of the settings.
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
    // An empty format means "c", the short date followed by the time unless that is midnight.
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

// Reads digits at i and moves past them. ADigits also counts leading zeros, so "05" gives 5 with 2
// digits, which ScanDate uses to recognise short years. No digits at all is a failure.
bool ReadNumber(std::wstring_view S, std::size_t& i, int& AValue, int& ADigits) {
    ADigits = 0;
    long long v = 0;
    while (i < S.size() && S[i] >= L'0' && S[i] <= L'9') {
        v = v * 10 + (S[i] - L'0');
        // Stopping here keeps the value far inside an int however long the run of digits is.
        // AValue is then not set and i stays within the number, so callers give up the scan.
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
    // Each letter is kept at its first appearance only: "yyyy-mm-dd" becomes "YMD". A format that
    // lacks one of the three falls back to "DMY".
    std::wstring order;
    for (wchar_t c : UpperCase(AFormat)) {
        if ((c == L'D' || c == L'M' || c == L'Y') && order.find(c) == std::wstring::npos) order.push_back(c);
    }
    if (order.size() != 3) order = L"DMY";
    return order;
}

// Reads two or three numbers and assigns them by the order of the short date format. It stops
// after the date and leaves the rest to the caller, so TryStrToDateTime can go on from i with the
// time.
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
        // Called after the third number as well, so that a closing separator is consumed.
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
        // With two numbers the year is the current one, and only the relative order of day and
        // month counts: "YMD" and "MDY" read the month first, other orders the day.
        const std::wstring dm = order == L"YMD" ? L"MD" : (order == L"MDY" ? L"MD" : L"DM");
        d = dm[0] == L'D' ? n[0] : n[1];
        m = dm[0] == L'M' ? n[0] : n[1];
        y = cy;
    } else {
        return false;
    }
    // The number of digits decides, not the value: "75" is moved into a nearby century, while
    // "0075" stays the year 75.
    if (yearGiven && yearDigits <= 2) {
        // Two-digit years fall within 50 years either side of the current year.
        y += cy / 100 * 100;
        // In 2024, "74" stays 2074, but "75" becomes 2075, lies beyond 2074 and drops to 1975. In
        // 2080, "20" becomes 2020, is not above 2030 and rises to 2120.
        if (y > cy + 50) y -= 100;
        if (y <= cy - 50) y += 100;
    }
    return TryEncodeDate(y, m, d, AValue);
}

// "AM" or "PM", or the settings' designators, at i: 1 for the morning, 2 for the afternoon (i moved past it), 0 none.
int ScanDayHalf(std::wstring_view S, std::size_t& i, const TFormatSettings& F) {
    const std::wstring rest = UpperCase(S.substr(i));
    const std::wstring am = UpperCase(F.TimeAMString), pm = UpperCase(F.TimePMString);
    // An empty designator must not match, as every text begins with the empty string and would be
    // taken for morning.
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
    // The English designators are accepted under any settings, but only after the locale's own
    // have failed to match.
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
    // Only the hour is required: "10" is 10:00, and "3 PM" is 15:00.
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
                // The digits are a whole number of milliseconds, not a decimal fraction:
                // "1:02:03.5" means 5 ms. Values above 999 are refused by TryEncodeTime at the
                // end.
                if (!ReadNumber(S, i, ms, digits)) return false;
            }
        }
    }
    if (half == 0) {
        // Looks ahead with a copy, so i moves past the blanks only if a designator really follows.
        std::size_t after = i;
        SkipBlanks(S, after);
        half = ScanDayHalf(S, after, F);
        if (half != 0) i = after;
    }
    if (half != 0) {
        // With a designator, 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13; "13 PM" is
        // refused.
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
    // Anything left after the date makes the whole text invalid. AValue is set only after this
    // test, so on failure the caller keeps its old value.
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

// Accepts a date, a date followed by a time, or a time alone. Once a date has been read, a bad
// remainder is a failure and the text is not tried again as a time.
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
        // Uses the same sign rule as EncodeDateTime, so that dates before 30 December 1899 decode
        // to the time that was read.
        AValue = d < 0 ? d - t : d + t;
        return true;
    }
    // Starts again from the beginning of the text. "10:30" gets here because ScanDate finds just
    // one number, and the result is a bare fraction on day 0.
    return TryStrToTime(S, AValue, ASettings);
}

// The throwing forms wrap the Try functions and quote the rejected text in the EConvertError
// message; use the Try forms where bad input is expected.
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
