#include "VornIso8601.h"

#include "VornPlatform.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

namespace vorn {

namespace {

constexpr long long MsPerDay = 86400000LL;
constexpr long long MsPerMinute = 60000LL;
constexpr double FirstDay = -693593.0;  // 1 January 0001
constexpr double PastLastDay = 2958466.0;  // 1 January 10000

const wchar_t* const TimeZoneError = L"Failed attempting to retrieve time zone information.";

long long FloorDiv(long long A, long long B) {
    long long q = A / B;
    if ((A % B != 0) && ((A < 0) != (B < 0))) --q;
    return q;
}

// A date-time as milliseconds on a straight line (whole days times a day's milliseconds plus the time of day), so that
// shifts work the same before 30 December 1899, where the value's fraction counts backwards from its negative date.
bool ToLinearMs(TDateTime AValue, long long& AResult) {
    if (!std::isfinite(AValue) || AValue <= -PastLastDay || AValue >= PastLastDay) return false;
    const long long total = std::llround(AValue * MSecsPerDay);
    const long long days = total / MsPerDay;
    const long long ms = (total < 0 ? -total : total) % MsPerDay;
    AResult = days * MsPerDay + ms;
    return true;
}

TDateTime FromLinearMs(long long AMs) {
    const long long days = FloorDiv(AMs, MsPerDay);
    const double time = static_cast<double>(AMs - days * MsPerDay) / MSecsPerDay;
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

bool InDateRange(long long AMs) {
    return AMs >= static_cast<long long>(FirstDay) * MsPerDay && AMs < static_cast<long long>(PastLastDay) * MsPerDay;
}

// Seconds since the Unix epoch of a UTC moment given in linear milliseconds.
std::int64_t UnixSeconds(long long AUtcMs) {
    return FloorDiv(AUtcMs, 1000) - static_cast<long long>(UnixDateDelta) * 86400LL;
}

int OffsetAtUtcMs(long long AUtcMs) { return platform::LocalOffsetMinutesAtUtc(UnixSeconds(AUtcMs)); }

// The offset in force at a local wall-clock time. A wall-clock time that repeats when the clocks go back is taken in
// its later (standard time) occurrence; one that the clocks skip is read with the offset before the change.
int OffsetAtLocalMs(long long ALocalMs) {
    const int o1 = OffsetAtUtcMs(ALocalMs);
    const int o2 = OffsetAtUtcMs(ALocalMs - o1 * MsPerMinute);
    if (o2 == o1) return o1;
    const int o3 = OffsetAtUtcMs(ALocalMs - o2 * MsPerMinute);
    if (o3 == o2) return o2;
    return o2 < o3 ? o2 : o3;
}

// A time of day alone (no date part): milliseconds since midnight.
bool IsTimeOfDayOnly(TDateTime AValue) { return std::fabs(AValue) < 1.0; }

long long TimeOfDayMs(TDateTime AValue) { return std::llround(TimeOf(AValue) * MSecsPerDay) % MsPerDay; }

TDateTime WrapTimeOfDay(long long AMs) {
    long long ms = AMs % MsPerDay;
    if (ms < 0) ms += MsPerDay;
    return static_cast<double>(ms) / MSecsPerDay;
}

// Shifts a local value to UTC or a UTC value to local time.
TDateTime Shift(TDateTime AValue, bool AToUtc) {
    try {
        if (IsTimeOfDayOnly(AValue)) {
            const long long offset = platform::CurrentLocalOffsetMinutes() * MsPerMinute;
            return WrapTimeOfDay(TimeOfDayMs(AValue) + (AToUtc ? -offset : offset));
        }
        long long ms = 0;
        if (!ToLinearMs(AValue, ms)) return AValue;
        const long long offset = (AToUtc ? OffsetAtLocalMs(ms) : OffsetAtUtcMs(ms)) * MsPerMinute;
        return FromLinearMs(AToUtc ? ms - offset : ms + offset);
    } catch (const std::exception&) {
        throw Exception(TimeZoneError);
    }
}

std::wstring Pad(long long AValue, int ADigits) {
    std::wstring r = std::to_wstring(AValue < 0 ? -AValue : AValue);
    if (static_cast<int>(r.size()) < ADigits) r.insert(0, static_cast<std::size_t>(ADigits) - r.size(), L'0');
    return AValue < 0 ? L"-" + r : r;
}

bool FormatDate(TDateTime AValue, std::wstring& AText) {
    long long ms = 0;
    if (!ToLinearMs(AValue, ms) || !InDateRange(ms)) return false;
    int y, mo, d;
    DecodeDate(AValue, y, mo, d);
    if (y < 1 || y > 9999) return false;
    AText = Pad(y, 4) + L"-" + Pad(mo, 2) + L"-" + Pad(d, 2);
    return true;
}

bool FormatTime(TDateTime AValue, std::wstring& AText) {
    if (!std::isfinite(AValue) || std::fabs(AValue) >= PastLastDay) return false;
    int h, mi, s, ms;
    DecodeTime(AValue, h, mi, s, ms);
    AText = Pad(h, 2) + L":" + Pad(mi, 2) + L":" + Pad(s, 2) + L"." + Pad(ms, 3);
    return true;
}

std::wstring ZoneText(int AOffsetMinutes) {
    if (AOffsetMinutes == 0) return L"Z";
    const int a = AOffsetMinutes < 0 ? -AOffsetMinutes : AOffsetMinutes;
    return (AOffsetMinutes > 0 ? L"+" : L"-") + Pad(a / 60, 2) + L":" + Pad(a % 60, 2);
}

// ----- reading

bool IsDigit(wchar_t C) { return C >= L'0' && C <= L'9'; }

// Exactly ACount digits.
bool ReadFixed(std::wstring_view S, std::size_t& I, int ACount, int& AValue) {
    int v = 0;
    for (int k = 0; k < ACount; ++k, ++I) {
        if (I >= S.size() || !IsDigit(S[I])) return false;
        v = v * 10 + (S[I] - L'0');
    }
    AValue = v;
    return true;
}

bool Expect(std::wstring_view S, std::size_t& I, wchar_t C) {
    if (I >= S.size() || S[I] != C) return false;
    ++I;
    return true;
}

// Optional leading "-", a year of at least four digits, "-", month, "-", day. The day must exist.
bool ReadDate(std::wstring_view S, std::size_t& I, TDateTime& AResult) {
    bool negative = false;
    if (I < S.size() && S[I] == L'-') {
        negative = true;
        ++I;
    }
    int year = 0, digits = 0;
    while (I < S.size() && IsDigit(S[I])) {
        if (++digits > 9) return false;
        year = year * 10 + (S[I] - L'0');
        ++I;
    }
    int month = 0, day = 0;
    if (digits < 4 || !Expect(S, I, L'-') || !ReadFixed(S, I, 2, month) || !Expect(S, I, L'-') || !ReadFixed(S, I, 2, day))
        return false;
    if (negative) return false;  // no date-time value lies before the year 1
    return TryEncodeDate(year, month, day, AResult);
}

// Hours, minutes and seconds separated by ":", optional fraction: milliseconds since midnight ("24:00:00" is the end of the day).
bool ReadTime(std::wstring_view S, std::size_t& I, long long& AMs) {
    int h = 0, mi = 0, s = 0, ms = 0;
    if (!ReadFixed(S, I, 2, h) || !Expect(S, I, L':') || !ReadFixed(S, I, 2, mi) || !Expect(S, I, L':') ||
        !ReadFixed(S, I, 2, s))
        return false;
    if (I < S.size() && S[I] == L'.') {
        ++I;
        int digits = 0;
        while (I < S.size() && IsDigit(S[I])) {
            if (digits < 3) ms = ms * 10 + (S[I] - L'0');
            ++digits;
            ++I;
        }
        if (digits == 0) return false;
        for (; digits < 3; ++digits) ms *= 10;
    }
    if (h == 24 && mi == 0 && s == 0 && ms == 0) {
        AMs = MsPerDay;
        return true;
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    AMs = ((h * 60LL + mi) * 60LL + s) * 1000LL + ms;
    return true;
}

// Optional zone: "Z", "+hh:mm", "+hhmm" or "+hh" (or "-"); minutes that local time of the text is ahead of UTC.
bool ReadZone(std::wstring_view S, std::size_t& I, int& AOffset) {
    AOffset = 0;
    if (I >= S.size()) return true;
    if (S[I] == L'Z') {
        ++I;
        return true;
    }
    if (S[I] != L'+' && S[I] != L'-') return false;
    const int sign = S[I] == L'-' ? -1 : 1;
    ++I;
    int h = 0, m = 0;
    if (!ReadFixed(S, I, 2, h)) return false;
    if (I < S.size()) {
        if (S[I] == L':') ++I;
        if (!ReadFixed(S, I, 2, m)) return false;
    }
    if (h > 23 || m > 59) return false;
    AOffset = sign * (h * 60 + m);
    return true;
}

}  // namespace

bool TryDateFromIso8601(std::wstring_view AValue, TDateTime& AResult) {
    const std::wstring s = Trim(AValue);
    std::size_t i = 0;
    TDateTime d = 0;
    int zone = 0;
    if (!ReadDate(s, i, d) || !ReadZone(s, i, zone) || i != s.size()) return false;
    AResult = d;
    return true;
}

bool TryTimeFromIso8601(std::wstring_view AValue, TDateTime& AResult) {
    const std::wstring s = Trim(AValue);
    std::size_t i = 0;
    long long ms = 0;
    int zone = 0;
    if (!ReadTime(s, i, ms) || !ReadZone(s, i, zone) || i != s.size()) return false;
    AResult = static_cast<double>(ms % MsPerDay / 1000 * 1000) / MSecsPerDay;
    return true;
}

bool TryDateTimeFromIso8601(std::wstring_view AValue, TDateTime& AResult) {
    const std::wstring s = Trim(AValue);
    const std::size_t t = s.find(L'T');
    TDateTime date = 0;
    long long timeMs = 0;
    int zone = 0;
    if (t == std::wstring::npos) {
        if (!TryDateFromIso8601(s, date)) return false;
    } else {
        const std::wstring_view datePart = std::wstring_view(s).substr(0, t);
        const std::wstring_view timePart = std::wstring_view(s).substr(t + 1);
        std::size_t i = 0;
        if (!ReadDate(datePart, i, date) || i != datePart.size()) return false;
        i = 0;
        if (!ReadTime(timePart, i, timeMs) || !ReadZone(timePart, i, zone) || i != timePart.size()) return false;
    }
    long long dateMs = 0;
    if (!ToLinearMs(date, dateMs)) return false;
    try {
        const long long utc = dateMs + timeMs - zone * MsPerMinute;
        const long long local = utc + OffsetAtUtcMs(utc) * MsPerMinute;
        if (!InDateRange(local)) return false;
        AResult = FromLinearMs(local);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ----- TUtc

TDateTime TUtc::ToUtc(TDateTime AValue) { return Shift(AValue, true); }

TDateTime TUtc::FromUtc(TDateTime AValue) { return Shift(AValue, false); }

TDateTime TUtc::UtcNow() {
    // Right now the current offset is the one in force, so no search over the zone's rules is needed.
    int offset = 0;
    try {
        offset = platform::CurrentLocalOffsetMinutes();
    } catch (const std::exception&) {
        throw Exception(TimeZoneError);
    }
    long long ms = 0;
    ToLinearMs(Now(), ms);
    return FromLinearMs(ms - offset * MsPerMinute);
}

// ----- TToTIso8601

std::wstring TToTIso8601::DateTimeToIso8601(TDateTime AValue) {
    try {
        std::wstring date, time;
        long long ms = 0;
        if (!FormatDate(AValue, date) || !FormatTime(AValue, time) || !ToLinearMs(AValue, ms)) return {};
        return date + L"T" + time + ZoneText(OffsetAtLocalMs(ms));
    } catch (const std::exception&) {
        return {};
    }
}

std::wstring TToTIso8601::DateToIso8601(TDate AValue) {
    std::wstring date;
    return FormatDate(AValue, date) ? date : std::wstring();
}

std::wstring TToTIso8601::TimeToIso8601(TTime AValue) {
    std::wstring time;
    return FormatTime(AValue, time) ? time + L"Z" : std::wstring();
}

std::wstring TToTIso8601::UtcTimeToIso8601(TTime AValue) {
    if (!std::isfinite(AValue)) return {};
    try {
        // Only the time of day is written, so it is shifted as a time of day (wrapping past midnight).
        return TimeToIso8601(ToUtc(TimeOf(AValue)));
    } catch (const std::exception&) {
        return {};
    }
}

// ----- TIso8601

TDate TIso8601::DateFromIso8601(std::wstring_view AValue) {
    TDateTime r = 0;
    return TryDateFromIso8601(AValue, r) ? r : 0.0;
}

TDateTime TIso8601::DateTimeFromIso8601(std::wstring_view AValue) {
    TDateTime r = 0;
    return TryDateTimeFromIso8601(AValue, r) ? r : 0.0;
}

TTime TIso8601::TimeFromIso8601(std::wstring_view AValue) {
    TDateTime r = 0;
    return TryTimeFromIso8601(AValue, r) ? r : 0.0;
}

std::wstring TIso8601::UtcDateTimeToIso8601(TDateTime AValue) {
    std::wstring date, time;
    if (!FormatDate(AValue, date) || !FormatTime(AValue, time)) return {};
    return date + L"T" + time + L"Z";
}

}  // namespace vorn
