// ISO 8601 texts and UTC shifts. The executable runs once per time zone (TZ and VORN_TEST_TZ name it); the expected
// offsets of each zone are listed below. Conversions that must not depend on the zone run in every zone as well.
#include "VornIso8601.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace vorn;

namespace {

// A TDateTime counts days as a double, so sums of day fractions are rarely exact. Rounding to
// whole milliseconds lets two values that differ by floating-point error compare equal.
long long Ms(TDateTime AValue) { return std::llround(AValue * MSecsPerDay); }

// A macro without a closing semicolon, so a failure reports the caller's line and the caller can
// still append a message with <<.
#define EXPECT_SAME_TIME(AActual, AExpected) EXPECT_EQ(Ms(AActual), Ms(AExpected))

// Offsets in minutes (local time ahead of UTC) on 1 March 2024 (winter in the north) and 1 July 2024 (summer), and
// the texts that depend on them.
struct Zone {
    const char* Name;
    int Winter, Summer;
    // The suffix expected after a local date and time. A zero offset is written as Z, not as
    // +00:00.
    const wchar_t* WinterZone;
    const wchar_t* SummerZone;
    // UtcTimeToIso8601 of 14:05:09.007 and of 02:24, by the winter and by the summer offset (today decides which).
    const wchar_t* UtcAfternoon[2];
    // Subtracting the offset from 02:24 can pass midnight, and the text then wraps within the day:
    // in Brisbane 144 - 600 = -456 minutes, plus 1440 gives 984, which is 16:24.
    const wchar_t* UtcNight[2];
};

const Zone Zones[] = {
    {"UTC", 0, 0, L"Z", L"Z", {L"14:05:09.007Z", L"14:05:09.007Z"}, {L"02:24:00.000Z", L"02:24:00.000Z"}},
    {"Australia/Brisbane", 600, 600, L"+10:00", L"+10:00", {L"04:05:09.007Z", L"04:05:09.007Z"},
     {L"16:24:00.000Z", L"16:24:00.000Z"}},
    {"America/New_York", -300, -240, L"-05:00", L"-04:00", {L"19:05:09.007Z", L"18:05:09.007Z"},
     {L"07:24:00.000Z", L"06:24:00.000Z"}},
    {"Asia/Kolkata", 330, 330, L"+05:30", L"+05:30", {L"08:35:09.007Z", L"08:35:09.007Z"},
     {L"20:54:00.000Z", L"20:54:00.000Z"}},
    {"Europe/Berlin", 60, 120, L"+01:00", L"+02:00", {L"13:05:09.007Z", L"12:05:09.007Z"},
     {L"01:24:00.000Z", L"00:24:00.000Z"}},
};

// Answers null when the variable is unset or matches no entry exactly, case included. The pointer
// leads into the static table, so it stays valid for the whole run.
const Zone* TestZone() {
    const char* name = std::getenv("VORN_TEST_TZ");
    if (name == nullptr) return nullptr;
    for (const Zone& z : Zones)
        if (std::string(name) == z.Name) return &z;
    return nullptr;
}

class ZoneTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, so the bodies may use FZone without checking
    // it for null.
    void SetUp() override {
        FZone = TestZone();
        if (FZone == nullptr) GTEST_SKIP() << "VORN_TEST_TZ names none of the zones with known offsets";
    }
    // The divisor must be floating point: 600 / 1440 in integers would be 0 instead of 0.41667
    // days.
    static TDateTime Minutes(int AMinutes) { return AMinutes / 1440.0; }
    const Zone* FZone = nullptr;
};

// Minute, second and millisecond are single digits, so the expected texts also prove the padding
// with zeros: 5, 9 and 7 become 05:09.007.
const TDateTime WinterMoment = EncodeDateTime(2024, 3, 1, 14, 5, 9, 7);
const TDateTime SummerMoment = EncodeDateTime(2024, 7, 1, 12, 0, 0, 0);
const double NaNValue = std::numeric_limits<double>::quiet_NaN();

// ----- independent of the zone

TEST(Iso8601Test, WritesDatesTimesAndUtcDateTimes) {
    EXPECT_EQ(TIso8601::DateToIso8601(EncodeDate(2024, 3, 1)), L"2024-03-01");
    EXPECT_EQ(TIso8601::DateToIso8601(WinterMoment), L"2024-03-01");
    EXPECT_EQ(TIso8601::DateToIso8601(EncodeDate(1, 1, 1)), L"0001-01-01");
    EXPECT_EQ(TIso8601::DateToIso8601(EncodeDate(9999, 12, 31)), L"9999-12-31");
    EXPECT_EQ(TIso8601::DateToIso8601(EncodeDate(1850, 6, 15)), L"1850-06-15");
    // The time is written as it stands and Z is appended without a shift, so this text is the same
    // in every zone.
    EXPECT_EQ(TIso8601::TimeToIso8601(EncodeTime(14, 5, 9, 7)), L"14:05:09.007Z");
    EXPECT_EQ(TIso8601::TimeToIso8601(WinterMoment), L"14:05:09.007Z");
    EXPECT_EQ(TIso8601::TimeToIso8601(0), L"00:00:00.000Z");
    EXPECT_EQ(TIso8601::UtcDateTimeToIso8601(WinterMoment), L"2024-03-01T14:05:09.007Z");
    // A quarter day is subtracted here, not added: 1899-12-29 06:00 is -1.25, the whole part
    // naming the day and the fraction's size the time.
    EXPECT_EQ(TIso8601::UtcDateTimeToIso8601(EncodeDateTime(1850, 6, 15, 6, 0, 0, 0)), L"1850-06-15T06:00:00.000Z")
        << "before 1899 the fraction counts from the negative date";
}

TEST(Iso8601Test, ValuesThatCannotBeWrittenGiveEmptyTexts) {
    // Not a number, and day counts outside the years 1 to 9999: -700000 days is about 1916 years
    // before 1899, which falls before year 1.
    for (const double value : {NaNValue, 1e9, -1e9, -700000.0}) {
        EXPECT_EQ(TIso8601::DateToIso8601(value), L"") << value;
        EXPECT_EQ(TIso8601::UtcDateTimeToIso8601(value), L"") << value;
        EXPECT_EQ(TIso8601::DateTimeToIso8601(value), L"") << value;
    }
    EXPECT_EQ(TIso8601::TimeToIso8601(NaNValue), L"");
    EXPECT_EQ(TIso8601::UtcTimeToIso8601(NaNValue), L"");
}

TEST(Iso8601Test, ReadsDates) {
    struct Case {
        const wchar_t* Text;
        TDateTime Date;
    };
    // Surrounding spaces and a zone after the date are accepted. The zone does not move the date:
    // 2024-03-01+10:00 stays 1 March.
    const Case cases[] = {
        {L"2024-03-01", EncodeDate(2024, 3, 1)},
        {L" 2024-03-01 ", EncodeDate(2024, 3, 1)},
        {L"2024-03-01Z", EncodeDate(2024, 3, 1)},
        {L"2024-03-01+10:00", EncodeDate(2024, 3, 1)},
        {L"0001-01-01", EncodeDate(1, 1, 1)},
        {L"2024-02-29", EncodeDate(2024, 2, 29)},
        // Not a date: 0.
        {L"", 0},
        {L"hello", 0},
        {L"2024-3-1", 0},
        {L"24-03-01", 0},
        {L"2024/03/01", 0},
        {L"2023-02-29", 0},
        {L"2024-13-01", 0},
        {L"-2024-03-01", 0},
        {L"2024-03-01T00:00:00", 0},
        {L"2024-03-01+1", 0},
    };
    for (const Case& c : cases) EXPECT_SAME_TIME(TIso8601::DateFromIso8601(c.Text), c.Date) << WideToUtf8(c.Text);
}

TEST(Iso8601Test, ReadsTimesInWholeSecondsIgnoringTheZone) {
    struct Case {
        const wchar_t* Text;
        TDateTime Time;
    };
    // Fractions are cut off, not rounded: 23:59:59.999 gives 23:59:59, where rounding would reach
    // the next midnight.
    const Case cases[] = {
        {L"14:05:09.750+02:00", EncodeTime(14, 5, 9, 0)},
        {L"14:05:09", EncodeTime(14, 5, 9, 0)},
        {L"14:05:09-0530", EncodeTime(14, 5, 9, 0)},
        {L"23:59:59.999Z", EncodeTime(23, 59, 59, 0)},
        {L"24:00:00", 0},
        // Not a time: 0.
        {L"14:05", 0},
        {L"25:00:00", 0},
        {L"14:60:00", 0},
        {L"14:05:09.", 0},
        {L"14:05:09+2", 0},
        {L"2:05:09", 0},
    };
    for (const Case& c : cases) EXPECT_SAME_TIME(TIso8601::TimeFromIso8601(c.Text), c.Time) << WideToUtf8(c.Text);
    // Starts at a value other than midnight, so the check for 0 below proves that the call stored
    // its result.
    TDateTime value = 1;
    EXPECT_TRUE(TryTimeFromIso8601(L"00:00:00Z", value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(TryTimeFromIso8601(L"midnight", value)) << "an unreadable text is told apart from midnight";
    // The date is day 0, so a result of 0 would look plausible. Only the returned false shows that
    // hour 25 was refused.
    EXPECT_FALSE(TryDateTimeFromIso8601(L"1899-12-30T25:00:00Z", value));
}

TEST(Iso8601Test, UnreadableDateTimesGiveZero) {
    const wchar_t* const texts[] = {L"", L"2024-03-01T", L"T12:00:00Z", L"2024-03-01T25:00:00Z", L"2024-03-01 12:00:00Z",
                                    L"2024-03-01T12:00Z", L"2024-02-30T12:00:00Z", L"2024-03-01T12:00:00+25:00"};
    for (const wchar_t* text : texts) EXPECT_EQ(TIso8601::DateTimeFromIso8601(text), 0) << WideToUtf8(text);
}

// ----- depending on the zone

TEST_F(ZoneTest, DateTimeTextsCarryTheOffsetOfTheirOwnDate) {
    EXPECT_EQ(TIso8601::DateTimeToIso8601(WinterMoment), std::wstring(L"2024-03-01T14:05:09.007") + FZone->WinterZone);
    EXPECT_EQ(TIso8601::DateTimeToIso8601(SummerMoment), std::wstring(L"2024-07-01T12:00:00.000") + FZone->SummerZone);
}

TEST_F(ZoneTest, DateTimeTextsAreReadIntoLocalTime) {
    struct Case {
        const wchar_t* Text;
        TDateTime Utc;
        bool Summer;
    };
    // The first four texts name this one moment: 14:05:09 less 10:00 is 04:05:09, and 22:35:09 on
    // 29 February plus 5:30 is 04:05:09 on 1 March. Further down, digits past the millisecond are
    // dropped, so .1239 counts as 123 ms.
    const TDateTime utc = EncodeDateTime(2024, 3, 1, 4, 5, 9, 0);
    const Case cases[] = {
        {L"2024-03-01T04:05:09.000Z", utc, false},
        {L"2024-03-01T04:05:09", utc, false},  // no zone: UTC
        {L"2024-03-01T14:05:09+10:00", utc, false},
        {L"2024-02-29T22:35:09-05:30", utc, false},
        {L"2024-03-01T04:05:09.5Z", utc + EncodeTime(0, 0, 0, 500), false},
        {L"2024-03-01T04:05:09.1239Z", utc + EncodeTime(0, 0, 0, 123), false},
        {L"2024-03-01", EncodeDate(2024, 3, 1), false},  // a date alone: midnight UTC
        {L"2024-07-01T12:00:00Z", EncodeDateTime(2024, 7, 1, 12, 0, 0, 0), true},
    };
    // The expected local value is the UTC moment plus the zone's offset for that date. In New York
    // 04:05:09 on 1 March less 300 minutes is 23:05:09 on 29 February.
    for (const Case& c : cases)
        EXPECT_SAME_TIME(TIso8601::DateTimeFromIso8601(c.Text), c.Utc + Minutes(c.Summer ? FZone->Summer : FZone->Winter))
            << WideToUtf8(c.Text);
}

TEST_F(ZoneTest, DateTimeTextsReadBackToTheSameValue) {
    // The values include the last millisecond of a year, where a rounding error would change every
    // field, and a date beyond January 2038, where a signed 32-bit count of seconds since 1970
    // runs out.
    const TDateTime values[] = {WinterMoment, SummerMoment, EncodeDate(2024, 1, 1), EncodeDateTime(1999, 12, 31, 23, 59, 59, 999),
                                EncodeDateTime(2038, 6, 1, 0, 0, 0, 1)};
    for (const TDateTime v : values) {
        const std::wstring text = TIso8601::DateTimeToIso8601(v);
        EXPECT_SAME_TIME(TIso8601::DateTimeFromIso8601(text), v) << WideToUtf8(text);
    }
}

// Dates before 1601, where the system's own time conversions end, are written, read and shifted like later ones.
TEST_F(ZoneTest, DateTimesOfEveryCenturyAreWrittenReadAndShifted) {
    struct Case {
        TDateTime Value;
        const wchar_t* Text;  // without the zone
    };
    // The second and third values lie half an hour either side of 1601, so an offset of an hour
    // carries one of them across the boundary. Noon in year 1 leaves room for the shift to UTC:
    // ten hours earlier is still 1 January.
    const Case cases[] = {
        {EncodeDateTime(1500, 6, 15, 12, 0, 0, 0), L"1500-06-15T12:00:00.000"},
        {EncodeDateTime(1600, 12, 31, 23, 30, 0, 0), L"1600-12-31T23:30:00.000"},
        {EncodeDateTime(1601, 1, 1, 0, 30, 0, 0), L"1601-01-01T00:30:00.000"},
        {EncodeDateTime(1, 1, 1, 12, 0, 0, 0), L"0001-01-01T12:00:00.000"},
        {EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), L"1899-12-29T06:00:00.000"},
    };
    for (const Case& c : cases) {
        const std::wstring text = TIso8601::DateTimeToIso8601(c.Value);
        // Date, T and time with milliseconds take 10 + 1 + 12 = 23 characters. This must be an
        // ASSERT, because substr(23) below throws on a shorter text.
        ASSERT_EQ(text.substr(0, 23), c.Text) << WideToUtf8(text);
        const std::wstring zone = text.substr(23);
        // Only the form of the offset is checked, since the zone table holds offsets for 2024 and
        // not for these years.
        EXPECT_TRUE(zone == L"Z" || (zone.size() == 6 && (zone[0] == L'+' || zone[0] == L'-') && zone[3] == L':'))
            << WideToUtf8(text);
        if (std::string(FZone->Name) == "UTC") {
            EXPECT_EQ(zone, L"Z");
        }
        EXPECT_SAME_TIME(TIso8601::DateTimeFromIso8601(text), c.Value) << WideToUtf8(text);
        EXPECT_SAME_TIME(TUtc::FromUtc(TUtc::ToUtc(c.Value)), c.Value) << WideToUtf8(text);
    }
}

TEST_F(ZoneTest, UtcShiftsUseTheOffsetOfTheValuesOwnMoment) {
    EXPECT_SAME_TIME(TUtc::ToUtc(WinterMoment), WinterMoment - Minutes(FZone->Winter));
    EXPECT_SAME_TIME(TUtc::ToUtc(SummerMoment), SummerMoment - Minutes(FZone->Summer));
    // The same number is now taken as UTC, so the offset is added: in Brisbane 14:05 becomes 00:05
    // on the next day.
    EXPECT_SAME_TIME(TUtc::FromUtc(WinterMoment), WinterMoment + Minutes(FZone->Winter));
    EXPECT_SAME_TIME(TUtc::FromUtc(SummerMoment), SummerMoment + Minutes(FZone->Summer));
    // The last value crosses a date on its way: in Berlin 00:30 on 1 March is 23:30 UTC on 29
    // February.
    for (const TDateTime v : {WinterMoment, SummerMoment, EncodeDateTime(2024, 3, 1, 0, 30, 0, 0)})
        EXPECT_SAME_TIME(TUtc::FromUtc(TUtc::ToUtc(v)), v);
}

TEST_F(ZoneTest, UtcTimesOfDayWrapAroundMidnight) {
    const std::wstring afternoon = TIso8601::UtcTimeToIso8601(EncodeTime(14, 5, 9, 7));
    // A time without a date takes today's offset, so either text is right, depending on the day of
    // the run.
    EXPECT_TRUE(afternoon == FZone->UtcAfternoon[0] || afternoon == FZone->UtcAfternoon[1]) << WideToUtf8(afternoon);
    const std::wstring night = TIso8601::UtcTimeToIso8601(EncodeTime(2, 24, 0, 0));
    EXPECT_TRUE(night == FZone->UtcNight[0] || night == FZone->UtcNight[1]) << WideToUtf8(night);
    EXPECT_EQ(TIso8601::UtcTimeToIso8601(WinterMoment), TIso8601::UtcTimeToIso8601(EncodeTime(14, 5, 9, 7)))
        << "only the time of day counts";

    // A bare time of day must stay within one day. In Brisbane 0.1 - 0.41667 is negative and wraps
    // to 0.68333, or 16:24; FromUtc then has to wrap 1.1 back to 0.1.
    const TDateTime utcNight = TUtc::ToUtc(EncodeTime(2, 24, 0, 0));
    EXPECT_GE(utcNight, 0.0);
    EXPECT_LT(utcNight, 1.0);
    EXPECT_SAME_TIME(TUtc::FromUtc(utcNight), EncodeTime(2, 24, 0, 0));
}

TEST_F(ZoneTest, UtcNowIsTheClockShiftedByTheCurrentOffset) {
    // The two local readings bracket the UTC one, so the check needs no tolerance for the time
    // that passes between the calls.
    const TDateTime before = Now();
    const TDateTime utc = TUtc::UtcNow();
    const TDateTime after = Now();
    bool matches = false;
    // Either offset may be in force today, so one match is enough.
    for (const int offset : {FZone->Winter, FZone->Summer})
        matches = matches || (Ms(utc) >= Ms(before - Minutes(offset)) && Ms(utc) <= Ms(after - Minutes(offset)));
    EXPECT_TRUE(matches) << WideToUtf8(TIso8601::UtcDateTimeToIso8601(utc)) << " against local "
                         << WideToUtf8(TIso8601::UtcDateTimeToIso8601(before));
}

}  // namespace
