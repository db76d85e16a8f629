// Conversions between date-time values and the ISO 8601 texts of XML Schema (date, time and date-time), and
// between local time and UTC.
//
// Text forms written (all digits zero-padded, hours 00 to 23):
//   date       yyyy-mm-dd
//   time       hh:nn:ss.zzz followed by the zone
//   date-time  yyyy-mm-ddThh:nn:ss.zzz followed by the zone
//   zone       "Z" for a zero offset, else "+hh:mm" (local time ahead of UTC) or "-hh:mm" (behind)
//
// Every conversion is total: a text that cannot be read gives the date-time 0 (30 December 1899, midnight, which
// callers take as "no date"), a value that cannot be written gives the empty text. Only TUtc raises, when the
// system cannot report its time zone.
#pragma once

#include "VornSysUtils.h"

#include <string>
#include <string_view>

namespace vorn {

using TDate = TDateTime;
using TTime = TDateTime;

// Shifts between local time and UTC.
class TUtc {
public:
    // The same moment in UTC. The offset is the one in force at that moment (so a winter value read in summer
    // still shifts by the winter offset); a time of day alone (no date part) shifts by the current offset.
    static TDateTime ToUtc(TDateTime AValue);
    // The same moment in local time, by the offset in force at that moment (the current one for a time of day alone).
    static TDateTime FromUtc(TDateTime AValue);
    // The current time in UTC.
    static TDateTime UtcNow();
};

// Values to texts.
class TToTIso8601 : public TUtc {
public:
    // The local value as date-time with the zone in force at its date; the value itself is not shifted.
    static std::wstring DateTimeToIso8601(TDateTime AValue);
    // The date part.
    static std::wstring DateToIso8601(TDate AValue);
    // The time of day marked "Z", not shifted: the local clock time written as if it were UTC.
    static std::wstring TimeToIso8601(TTime AValue);
    // The local time of day shifted to UTC (by the current offset) and marked "Z".
    static std::wstring UtcTimeToIso8601(TTime AValue);
};

// Texts to values, plus the UTC date-time text.
class TIso8601 : public TToTIso8601 {
public:
    // A date text ("yyyy-mm-dd", optional leading "-", optional zone which is ignored): that date at midnight.
    static TDate DateFromIso8601(std::wstring_view AValue);
    // A date-time text converted to local time. A text without "T" is a date at midnight UTC; a text without a
    // zone counts as UTC.
    static TDateTime DateTimeFromIso8601(std::wstring_view AValue);
    // A time text ("hh:nn:ss", optional fraction and zone): the clock time in whole seconds, fraction and zone ignored.
    static TTime TimeFromIso8601(std::wstring_view AValue);
    // The value taken as UTC, written as date-time marked "Z".
    static std::wstring UtcDateTimeToIso8601(TDateTime AValue);
};

// The readers behind TIso8601, telling an unreadable text apart from a reading of midnight 30 December 1899.
bool TryDateFromIso8601(std::wstring_view AValue, TDateTime& AResult);
bool TryTimeFromIso8601(std::wstring_view AValue, TDateTime& AResult);
bool TryDateTimeFromIso8601(std::wstring_view AValue, TDateTime& AResult);

}  // namespace vorn
