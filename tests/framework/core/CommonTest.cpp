/*
 * Checks free functions for text, XML escaping, files, rounding and date parsing, mostly by
 * walking tables of input and expected output and putting the failing input into the message.
 * Functions that depend on the present moment take a clock as an argument, so the tests hand in
 * FixedWednesday or ClockAt and can expect constant dates. Date-times are day counts with the time
 * as a fraction, so computed ones are compared through EXPECT_SAME_TIME instead of bit by bit. The
 * file tests share a fixture that gives each test its own folder and removes it afterwards. Where
 * the locale or time zone matters, the input or the expected value is built at run time.
 */
#include "VornClasses.h"
#include "VornCommon.h"
#include "VornIso8601.h"

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace vorn;
using vorn::test::MessageOf;
namespace fs = std::filesystem;

namespace {

// Date-times compared to the millisecond.
long long Ms(TDateTime AValue) { return std::llround(AValue * MSecsPerDay); }

// As a macro it reports a failure at the line of the calling test and lets that test stream a
// message after it. Rounding both sides to whole milliseconds hides the tiny errors left by sums
// such as day + EncodeTime(...).
#define EXPECT_SAME_TIME(AActual, AExpected) EXPECT_EQ(Ms(AActual), Ms(AExpected))

// A fixed "now": Wednesday 13 March 2024, 10:30:15.250.
const TNowFunction FixedWednesday = [] { return EncodeDateTime(2024, 3, 13, 10, 30, 15, 250); };

// The returned clock holds its own copy of the value, so it may outlive this call, and it gives
// the same moment however often it is asked.
TNowFunction ClockAt(TDateTime AValue) {
    return [AValue] { return AValue; };
}

// ----- blank test, duration, escaping

TEST(IsBlankTest, OnlyCharactersUpToBlankAreBlank) {
    struct Case {
        const wchar_t* Text;
        bool Blank;
    };
    // The limit is the code of the space: control characters such as \x01 and \x1f count as blank,
    // while the no-break space U+00A0 lies above it and does not. An empty text is blank too.
    const Case cases[] = {
        {L"", true}, {L"   ", true}, {L"\t\r\n", true}, {L"\x01 \x1f", true},
        {L"a", false}, {L"  a  ", false}, {L"\u00a0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBlank(c.Text), c.Blank) << "text: [" << WideToUtf8(c.Text) << "]";
}

TEST(FormatDurationTest, WholeUnitsBetweenTwoMoments) {
    const TDateTime start = EncodeDateTime(2024, 3, 1, 22, 0, 0, 0);
    struct Case {
        TDateTime End;
        const wchar_t* Text;
    };
    // Elapsed time is counted, not calendar days: the first row runs from 22:00 on 1 March to
    // 00:03:04 on 3 March and gives 1 day and 2 hours. Milliseconds are cut off, so 23:59:59.999
    // stays at 59 secs instead of becoming a full day. Days are the largest unit and grow without
    // rolling over, as 70000 shows.
    const Case cases[] = {
        {start + 1 + EncodeTime(2, 3, 4, 0), L"1 days, 2 hours, 3 min, 4 secs"},
        {start + EncodeTime(0, 0, 59, 0), L"0 days, 0 hours, 0 min, 59 secs"},
        {start + EncodeTime(23, 59, 59, 999), L"0 days, 23 hours, 59 min, 59 secs"},
        {start, L"0 days, 0 hours, 0 min, 0 secs"},
        {start + 70000 + EncodeTime(1, 0, 0, 0), L"70000 days, 1 hours, 0 min, 0 secs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDuration(start, c.End), c.Text);
        EXPECT_EQ(FormatDuration(c.End, start), c.Text) << "the order of the moments does not matter";
    }
}

TEST(EscapeXMLTest, ReplacesMarkupCharactersAndLineBreaks) {
    // An ampersand is escaped even where it already starts an entity, so "&lt;" becomes "&amp;lt;"
    // and can be recovered later. Carriage return and line feed become #0013 and #0010, without
    // the ampersand and semicolon of an XML character reference.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""},
        {L"plain", L"plain"},
        {L"a & b", L"a &amp; b"},
        {L"<a href='x'>\"q\"</a>", L"&lt;a href=&apos;x&apos;&gt;&quot;q&quot;&lt;/a&gt;"},
        {L"&lt;", L"&amp;lt;"},
        {L"one\r\ntwo", L"one#0013#0010two"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapeXML(text), escaped);
}

TEST(UnescapeXMLTest, ReadsEntitiesAndReferencesWithExactCase) {
    // Names and hex digits match by exact case, so "&#xA;" is read but "&#xa;" and "&LT;" stay as
    // they are. "&amp;lt;" gives "&lt;" and not "<", because the ampersand it yields does not
    // start a new "&lt;". Both the XML form "&#10;" and the form "#0010" written by EscapeXML are
    // read.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"&lt;&gt;&apos;&quot;&amp;", L"<>'\"&"},
        {L"&amp;lt;", L"&lt;"},
        {L"a&#10;b&#13;c", L"a\nb\rc"},
        {L"&#xA;&#xD;", L"\n\r"},
        {L"&#xa;", L"&#xa;"},
        {L"&LT;", L"&LT;"},
        {L"#0010#0013", L"\n\r"},
        {L"a&nbsp;b", L"a b"},
    };
    for (const auto& [text, plain] : cases) EXPECT_EQ(UnescapeXML(text), plain) << WideToUtf8(text);
}

TEST(UnescapeXMLTest, UndoesEscapeXML) {
    // Several texts already look like entities; they must come back as typed, not one level
    // further decoded.
    const wchar_t* const texts[] = {L"&lt;", L"&amp;amp;", L"<x y=\"1\" z='2'>&</x>", L"line\r\nbreak", L"\u00e9\u20ac & more",
                                    L"&&&", L"&quot;&apos;"};
    for (const wchar_t* text : texts) EXPECT_EQ(UnescapeXML(EscapeXML(text)), text) << WideToUtf8(text);
}

// The one-pass reader against the replacements done one after the other over the whole text, on random texts
// made of the pieces of the sequences (so that sequences meet, overlap and are cut in every way).
TEST(UnescapeXMLTest, OnePassGivesTheResultOfTheTwelveReplacementsInOrder) {
    const auto reference = [](std::wstring S) {
        // The order decides the result. "&lt;" is replaced before "&amp;", so "&amp;lt;" ends as
        // "&lt;"; "&#10;" is replaced after "&amp;", so "&amp;#10;" first becomes "&#10;" and then
        // a line feed. UnescapeXML has to reproduce both, so a change to this order changes what
        // is being tested.
        static const wchar_t* const steps[12][2] = {
            {L"&lt;", L"<"},   {L"&gt;", L">"},   {L"&apos;", L"'"}, {L"&quot;", L"\""}, {L"&amp;", L"&"}, {L"&#10;", L"\n"},
            {L"&#13;", L"\r"}, {L"&#xA;", L"\n"}, {L"&#xD;", L"\r"}, {L"#0010", L"\n"},  {L"#0013", L"\r"}, {L"&nbsp;", L" "}};
        for (const auto& step : steps) S = StringReplaceAll(S, step[0], step[1]);
        return S;
    };
    // Most pieces are fragments that only form a sequence with their neighbours: "&", "#xD" and
    // ";" join to "&#xD;", and "#", "00", "1" and "0" join to "#0010".
    const wchar_t* const pieces[] = {L"&", L"#", L";", L"amp;", L"lt;", L"gt", L"apos;", L"quot;", L"#10;", L"#13;",
                                     L"#xA;", L"#xD", L"nbsp;", L"00", L"1", L"0", L"3", L"x", L"&amp;", L"#0010", L"a"};
    // The fixed seed yields the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261214);
    for (int round = 0; round < 20000; ++round) {
        std::wstring text;
        // Each text has one to eight pieces.
        const int count = static_cast<int>(random() % 8) + 1;
        for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        // ASSERT ends the test at the first difference, which keeps one fault from filling the log
        // with thousands of failures.
        ASSERT_EQ(UnescapeXML(text), reference(text)) << WideToUtf8(text);
    }
}

TEST(PercentageTest, RoundsHalvesToEven) {
    struct Case {
        int Value, Total, Percent;
    };
    // 1 of 8 is 12.5 and goes to the even 12, while 3 of 8 is 37.5 and goes to the even 38; 2.5
    // and 7.5 become 2 and 8 in the same way. A total of zero or below gives 0 instead of a
    // division. Results are not held to 100, as 12 of 8 gives 150, but a result too large for an
    // int stops at INT_MAX.
    const Case cases[] = {
        {1, 8, 12}, {3, 8, 38}, {5, 0, 0}, {5, -1, 0}, {1, 3, 33}, {2, 3, 67}, {8, 8, 100}, {1, 40, 2}, {3, 40, 8},
        {-1, 8, -12}, {12, 8, 150}, {INT_MAX, 1, INT_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(Percentage(c.Value, c.Total), c.Percent) << c.Value << " of " << c.Total;
}

// ----- files and directories

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep test processes that run at the same time out of each
        // other's folders.
        FRoot = fs::temp_directory_path() / ("vorn_common_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(FRoot);
    }
    void TearDown() override {
        // With an error code, remove_all does not throw, so a file that cannot be deleted does not
        // turn into a test failure.
        std::error_code ec;
        fs::remove_all(FRoot, ec);
    }
    // A path below the test folder, and the same as text for the functions under test.
    fs::path Path(const std::wstring& AName) const { return FRoot / fs::path(Utf8ToU8(WideToUtf8(AName))); }
    static std::wstring Text(const fs::path& APath) { return Utf8ToWide(U8ToUtf8(APath.u8string())); }
    static std::u8string Utf8ToU8(const std::string& S) { return std::u8string(S.begin(), S.end()); }
    static std::string U8ToUtf8(const std::u8string& S) { return std::string(S.begin(), S.end()); }
    bool FolderEmpty() const { return fs::is_empty(FRoot); }

    fs::path FRoot;
};

TEST_F(FileTest, CanCreateFileTestsWithoutLeavingAFile) {
    EXPECT_TRUE(CanCreateFile(Text(Path(L"new.txt"))));
    EXPECT_TRUE(CanCreateFile(Text(Path(L"caf\u00e9 \u20ac.log"))));
    EXPECT_TRUE(FolderEmpty()) << "the trial files are deleted again";

    // The parent folder does not exist, and the emptiness check further down shows that it was not
    // created along the way.
    EXPECT_FALSE(CanCreateFile(Text(Path(L"missing") / "new.txt")));
    EXPECT_FALSE(CanCreateFile(L""));
    EXPECT_FALSE(CanCreateFile(L" \t"));
    EXPECT_TRUE(FolderEmpty()) << "nothing is left behind for a name that cannot be created";

    const fs::path existing = Path(L"existing.txt");
    // The stream is a temporary that closes at the end of this statement, so the four bytes are on
    // disk before CanCreateFile looks at the file.
    std::ofstream(existing) << "keep";
    EXPECT_TRUE(CanCreateFile(Text(existing)));
    ASSERT_TRUE(fs::exists(existing)) << "an existing file is kept";
    // The size shows that the trial did not truncate the file; its mere existence would not reveal
    // that.
    EXPECT_EQ(fs::file_size(existing), 4u);

    EXPECT_FALSE(CanCreateFile(Text(FRoot))) << "a directory is not a file";
}

TEST_F(FileTest, EnsureDirectoryCreatesOnlyWhenAsked) {
    // No level of this path exists yet, so creating it has to make the parents as well. The first
    // name is not ASCII, to cover the text conversion.
    const fs::path nested = Path(L"\u00fcber") / "two" / "three";
    EXPECT_FALSE(EnsureDirectory(Text(nested), false));
    EXPECT_TRUE(FolderEmpty()) << "without the create flag nothing is created";

    EXPECT_TRUE(EnsureDirectory(Text(nested), true));
    EXPECT_TRUE(fs::is_directory(nested));
    // Once the folder is there, the answer is true with or without the create flag.
    EXPECT_TRUE(EnsureDirectory(Text(nested), false));
    EXPECT_TRUE(EnsureDirectory(Text(nested), true));
    // A trailing separator is accepted and does not lead to a folder with an empty name.
    EXPECT_TRUE(EnsureDirectory(Text(Path(L"trailing")) + L"/", true));
    EXPECT_TRUE(fs::is_directory(Path(L"trailing")));
}

TEST_F(FileTest, EnsureDirectoryRaisesWhenCreationFails) {
    const fs::path file = Path(L"file.txt");
    std::ofstream(file) << "x";
    // A regular file stands where a parent folder would be needed, so creation fails whatever
    // rights the test runs with. Asked to create, the function raises; merely asked whether the
    // folder exists, it answers false.
    const std::wstring below = Text(file / "sub");
    EXPECT_THROW(EnsureDirectory(below, true), EInOutError);
    EXPECT_FALSE(EnsureDirectory(below, false));
    EXPECT_FALSE(EnsureDirectory(Text(file), false)) << "a file is not a directory";
}

// ----- text clean-up

TEST(TextCleanUpTest, ZeroPadInt) {
    EXPECT_EQ(ZeroPadInt(5, 3), L"005");
    EXPECT_EQ(ZeroPadInt(1234, 2), L"1234");
    // The width counts digits only: the minus sign comes on top, and a longer number such as 1234
    // is not cut.
    EXPECT_EQ(ZeroPadInt(-5, 3), L"-005");
}

TEST(TextCleanUpTest, CollapseWhitespace) {
    struct Case {
        const wchar_t* Text;
        bool Tabs, LineBreaks;
        const wchar_t* Result;
    };
    // Runs of blanks shrink to one and the ends are trimmed. Tabs and line breaks take part only
    // when their flag is set; otherwise they stay untouched, even when doubled. With both flags, a
    // mixed run such as " \t\r\n " becomes a single space.
    const Case cases[] = {
        {L"  a   b  ", false, false, L"a b"},
        {L"a\t\tb", true, false, L"a b"},
        {L"a\t\tb", false, false, L"a\t\tb"},
        {L"a\r\n\r\nb", false, true, L"a b"},
        {L"a\r\nb", false, false, L"a\r\nb"},
        {L"\t a \t\r\n b \r\n", true, true, L"a b"},
        {L"", true, true, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CollapseWhitespace(c.Text, c.Tabs, c.LineBreaks), c.Result) << WideToUtf8(c.Text);
}

TEST(TextCleanUpTest, RemoveCharactersAndCleanString) {
    TSysCharSet set;
    // The set is indexed by character code, so each character is cast to its position.
    for (const wchar_t c : std::wstring(L"()-")) set.set(static_cast<std::size_t>(c));
    set.set(0xE9);  // e acute
    // Outer spaces survive here, since only members of the set are taken out. The wholly blank
    // text below is the exception and comes back empty.
    EXPECT_EQ(RemoveCharacters(L" (02) 1234-5678 ", set), L" 02 12345678 ");
    EXPECT_EQ(RemoveCharacters(L"caf\u00e9 \u20ac\u0130", set), L"caf \u20ac\u0130") << "only codes up to 255 are removed";
    EXPECT_EQ(RemoveCharacters(L" \t ", set), L"");
    // Combines both steps: the tab and line break collapse and the ends are trimmed, and the
    // brackets and hyphen disappear.
    EXPECT_EQ(CleanString(L"\t(02)\r\n  1234-5678 ", true, true, set), L"02 12345678");
}

TEST(TextCleanUpTest, AddStringsAppendsInOrder) {
    const std::vector<std::wstring> items = {L"b", L"c"};
    std::vector<std::wstring> list = {L"a"};
    // The source comes first and the destination second; what the destination already holds stays
    // in front.
    AddStrings(items, list);
    EXPECT_EQ(list, (std::vector<std::wstring>{L"a", L"b", L"c"}));

    TStringList strings;
    strings.Add(L"a");
    AddStrings(items, strings);
    ASSERT_EQ(strings.Count(), 3);
    EXPECT_EQ(strings[1], L"b");
    EXPECT_EQ(strings[2], L"c");
}

// ----- numbers

TEST(RoundTimeToIntervalTest, ModesAndSlots) {
    struct Case {
        int Mode, Interval;
        TDateTime Time, Result;
    };
    const TDateTime day = EncodeDate(2024, 3, 13);
    // Mode 0 rounds to the nearest slot, 1 up and 2 down; other modes and an interval of 0 return
    // the time unchanged. 10:25 is 625 minutes or 62.5 slots of ten, which goes to the even 62, so
    // 10:20; 10:35 is 63.5 slots and goes to 64, so 10:40. Mode 1 moves on even from a boundary.
    // Slots count from midnight, so with 7 minutes 00:11 goes to 00:14. 23:56 rounds to 1.0, a
    // full day, and a date part is kept.
    const Case cases[] = {
        {0, 10, EncodeTime(10, 24, 0, 0), EncodeTime(10, 20, 0, 0)},
        {0, 10, EncodeTime(10, 26, 0, 0), EncodeTime(10, 30, 0, 0)},
        {0, 10, EncodeTime(10, 25, 0, 0), EncodeTime(10, 20, 0, 0)},  // half: to the even slot
        {0, 10, EncodeTime(10, 35, 0, 0), EncodeTime(10, 40, 0, 0)},  // half: to the even slot
        {1, 10, EncodeTime(10, 21, 0, 0), EncodeTime(10, 30, 0, 0)},
        {1, 10, EncodeTime(10, 20, 0, 0), EncodeTime(10, 30, 0, 0)},
        {2, 10, EncodeTime(10, 29, 59, 0), EncodeTime(10, 20, 0, 0)},
        {2, 10, EncodeTime(10, 20, 0, 0), EncodeTime(10, 20, 0, 0)},  // a boundary stays on itself
        {2, 15, EncodeTime(23, 59, 0, 0), EncodeTime(23, 45, 0, 0)},
        {0, 10, EncodeTime(23, 56, 0, 0), 1.0},
        {0, 7, EncodeTime(0, 11, 0, 0), EncodeTime(0, 14, 0, 0)},
        {0, 30, day + EncodeTime(9, 50, 0, 0), day + EncodeTime(10, 0, 0, 0)},
        {3, 10, EncodeTime(10, 24, 0, 0), EncodeTime(10, 24, 0, 0)},
        {-1, 10, EncodeTime(10, 24, 0, 0), EncodeTime(10, 24, 0, 0)},
        {0, 0, EncodeTime(10, 24, 0, 0), EncodeTime(10, 24, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_SAME_TIME(RoundTimeToInterval(c.Mode, c.Interval, c.Time), c.Result)
            << "mode " << c.Mode << ", interval " << c.Interval << ", " << WideToUtf8(FormatDateTime(L"hh:nn", c.Time));
}

TEST(RoundCurrencyTest, TwoDecimalsHalvesAwayFromZero) {
    // 2.675 and 1.005 have no exact binary form and are stored slightly below the written value,
    // so rounding the stored value exactly would give 2.67 and 1.00. The expected results follow
    // the decimal notation instead. For -0.004 the sign of a zero result is not checked, because
    // EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal.
    const std::pair<double, double> cases[] = {
        {2.675, 2.68}, {-2.675, -2.68}, {2.665, 2.67}, {1.005, 1.01}, {2.674, 2.67},
        {0.0, 0.0},    {-0.004, 0.0},   {12345.6789, 12345.68},       {100.0, 100.0},
    };
    for (const auto& [value, rounded] : cases) EXPECT_DOUBLE_EQ(RoundCurrency(value), rounded) << value;
}

TEST(ConversionsTest, BooleansAndDefaultTexts) {
    EXPECT_EQ(BoolToInt(true), 1);
    EXPECT_EQ(BoolToInt(false), 0);
    EXPECT_TRUE(IntToBool(1));
    EXPECT_FALSE(IntToBool(0));
    // Unlike the C++ conversion, a nonzero value such as 2 is not true.
    EXPECT_FALSE(IntToBool(2));

    const TFormatSettings iso = InvariantFormatSettings();
    // Date 0 stands for "no date" and gives the default text.
    EXPECT_EQ(DateTimeToStrDef(0, L"never", iso), L"never");
    EXPECT_EQ(DateToStrDef(0, L"-", iso), L"-");
    EXPECT_EQ(DateTimeToStrDef(EncodeDateTime(2024, 3, 1, 14, 5, 9, 0), L"never", iso), L"2024-03-01 14:05:09");
    EXPECT_EQ(DateToStrDef(EncodeDateTime(2024, 3, 1, 14, 5, 9, 0), L"-", iso), L"2024-03-01");
}

// ----- date and time parsers

TEST(ExpandYearTest, TwoDigitYearsFallWithinFiftyYears) {
    struct Case {
        int CurrentYear, Year, Expanded;
    };
    // The window reaches from 50 years back to 49 years ahead of the current year: in 2026, 75
    // becomes 2075 and 76 becomes 1976. It moves with the clock across centuries, so in 2080 the
    // year 29 becomes 2129. Years from 100 on are taken as written.
    const Case cases[] = {
        {2026, 24, 2024}, {2026, 0, 2000},   {2026, 75, 2075},   {2026, 76, 1976},   {2026, 99, 1999},
        {2026, 2024, 2024}, {2026, 100, 100}, {2080, 30, 2030},  {2080, 29, 2129},   {2150, 30, 2130},
        {2150, 99, 2199},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandYear(c.Year, ClockAt(EncodeDate(c.CurrentYear, 6, 1))), c.Expanded)
            << c.Year << " in " << c.CurrentYear;
}

TEST(ParseDateTimeTest, ReadsTextsByMask) {
    struct Case {
        const wchar_t* Mask;
        const wchar_t* Text;
        TDateTime Result;
    };
    // A mask without date parts yields 1 January of year 1. Hour 24 and minute or second 60 are
    // accepted but read as 0 without a carry, so 10:60:60 is 10:00:00. A day that does not exist,
    // such as 31 February or day 0, gives 0 instead of an exception. The short day name is skipped
    // unchecked, as "xyz" shows, and the twelve-hour marks turn 12:15 am into 00:15.
    const Case cases[] = {
        {L"DD/MM/YYYY", L"01/03/2024", EncodeDate(2024, 3, 1)},
        {L"D/M/YYYY", L"1/3/2024", EncodeDate(2024, 3, 1)},
        {L"YYYYMMDDHHNNSSZZZ", L"20240301140509007", EncodeDateTime(2024, 3, 1, 14, 5, 9, 7)},
        {L"DD/MM/YYYY HH:NN", L"01/03/2024 14:30", EncodeDateTime(2024, 3, 1, 14, 30, 0, 0)},
        {L"dd-mmm-yyyy", L"01-mar-2024", EncodeDate(2024, 3, 1)},
        {L"DDDD, DD MMMM YYYY", L"Friday, 01 March 2024", EncodeDate(2024, 3, 1)},
        {L"DDD DD/MM/YYYY", L"xyz 01/03/2024", EncodeDate(2024, 3, 1)},
        {L"DD/MM/YY", L"01/03/24", EncodeDate(2024, 3, 1)},
        {L"HH:NN", L"14:30", EncodeDateTime(1, 1, 1, 14, 30, 0, 0)},
        {L"HH:NN AMPM", L"02:30 PM", EncodeDateTime(1, 1, 1, 14, 30, 0, 0)},
        {L"HH:NN AM/PM", L"12:15 am", EncodeDateTime(1, 1, 1, 0, 15, 0, 0)},
        {L"HH:NN AP", L"12:15 P", EncodeDateTime(1, 1, 1, 12, 15, 0, 0)},
        {L"HH:NN AMP", L"11:59 PM", EncodeDateTime(1, 1, 1, 23, 59, 0, 0)},
        {L"HH:NN:SS", L"24:00:00", EncodeDate(1, 1, 1)},
        {L"HH:NN:SS", L"10:60:60", EncodeDateTime(1, 1, 1, 10, 0, 0, 0)},
        {L"DD/MM/YYYY", L"31/02/2024", 0},
        {L"DD/MM/YYYY", L"00/03/2024", 0},
    };
    for (const Case& c : cases)
        EXPECT_SAME_TIME(ParseDateTime(c.Mask, c.Text), c.Result) << WideToUtf8(c.Mask) << " " << WideToUtf8(c.Text);
}

TEST(ParseDateTimeTest, RaisesOnTextsThatDoNotFit) {
    // The limits themselves still pass, as 24:00:00 and 10:60:60 do in the test above; only values
    // beyond them raise this exception class.
    EXPECT_EQ(MessageOf<EInvalidOperation>([] { ParseDateTime(L"HH:NN", L"25:00"); }), L"Hours cannot be larger than 24");
    EXPECT_EQ(MessageOf<EInvalidOperation>([] { ParseDateTime(L"HH:NN", L"10:61"); }), L"Minutes cannot be larger than 60");
    EXPECT_EQ(MessageOf<EInvalidOperation>([] { ParseDateTime(L"HH:NN:SS", L"10:10:61"); }),
              L"Seconds cannot be larger than 60");
    // Text that cannot be read at all raises EConvertError, not the EInvalidOperation of the
    // number limits. A full day name is checked here, in contrast to the short one.
    const std::pair<const wchar_t*, const wchar_t*> unreadable[] = {
        {L"DD/MM/YYYY", L"ab/03/2024"},
        {L"DD/MM/YYYY", L"01/03"},
        {L"DD-MMM-YYYY", L"01-XYZ-2024"},
        {L"DDDD DD/MM/YYYY", L"Someday 01/03/2024"},
        {L"HH:NN AMPM", L"02:30 XM"},
    };
    for (const auto& [mask, text] : unreadable)
        EXPECT_THROW(ParseDateTime(mask, text), EConvertError) << WideToUtf8(mask) << " " << WideToUtf8(text);
}

// As dates, Y, T and N mean yesterday, tomorrow and today, and an offset adds days: T-1 is 14
// March minus one, the 13th. A weekday name gives the next such day, counting today, so WED is the
// 13th itself but TUE is the 19th.
TEST(StringToDateTest, KeywordsAndDigitsAgainstTheGivenDay) {
    struct Case {
        const wchar_t* Text;
        TDateTime Result;
    };
    // Bare digits are read as day, day and month, or day, month and year, and missing parts come
    // from the clock: 5 is 5 March 2024 and 1504 is 15 April 2024. Two-digit years go by the same
    // window as ExpandYear, so 99 is 1999 and 30 is 2030. Blank text gives 0 and does not raise.
    const Case cases[] = {
        {L"Y", EncodeDate(2024, 3, 12)},       {L"yesterday", EncodeDate(2024, 3, 12)},
        {L"T", EncodeDate(2024, 3, 14)},       {L"tomorrow", EncodeDate(2024, 3, 14)},
        {L"N", EncodeDate(2024, 3, 13)},       {L"TODAY", EncodeDate(2024, 3, 13)},
        {L"today+2", EncodeDate(2024, 3, 15)}, {L"T-1", EncodeDate(2024, 3, 13)},
        {L"Y%", EncodeDate(2024, 3, 12)},      {L" T + 10 ", EncodeDate(2024, 3, 24)},
        {L"WED", EncodeDate(2024, 3, 13)},     {L"TUE", EncodeDate(2024, 3, 19)},
        {L"THU", EncodeDate(2024, 3, 14)},     {L"Thursday", EncodeDate(2024, 3, 14)},
        {L"sat", EncodeDate(2024, 3, 16)},     {L"SUN", EncodeDate(2024, 3, 17)},
        {L"MON+1", EncodeDate(2024, 3, 19)},   {L"BOM", EncodeDate(2024, 3, 1)},
        {L"EOM", EncodeDate(2024, 3, 31)},     {L"EOM+1", EncodeDate(2024, 4, 1)},
        {L"BOW", EncodeDate(2024, 3, 11)},     {L"EOW", EncodeDate(2024, 3, 17)},
        {L"BOY", EncodeDate(2024, 1, 1)},      {L"BOY-1", EncodeDate(2023, 12, 31)},
        {L"EOY", EncodeDate(2024, 12, 31)},    {L"5", EncodeDate(2024, 3, 5)},
        {L"15", EncodeDate(2024, 3, 15)},      {L"1504", EncodeDate(2024, 4, 15)},
        {L"150499", EncodeDate(1999, 4, 15)},  {L"150430", EncodeDate(2030, 4, 15)},
        {L"15041987", EncodeDate(1987, 4, 15)}, {L"2024-02-29", EncodeDate(2024, 2, 29)},
        {L"", 0},                              {L"   ", 0},
    };
    for (const Case& c : cases) EXPECT_SAME_TIME(StringToDate(c.Text, FixedWednesday), c.Result) << WideToUtf8(c.Text);
}

TEST(StringToDateTest, MonthAndWeekEdgesFollowTheDay) {
    const TNowFunction leapFebruary = ClockAt(EncodeDateTime(2024, 2, 10, 8, 0, 0, 0));
    EXPECT_SAME_TIME(StringToDate(L"EOM", leapFebruary), EncodeDate(2024, 2, 29));
    const TNowFunction sunday = ClockAt(EncodeDateTime(2024, 3, 17, 23, 0, 0, 0));
    // 17 March 2024 is a Sunday, the last day of its week, so BOW goes back six days while MON
    // moves on to the next day.
    EXPECT_SAME_TIME(StringToDate(L"BOW", sunday), EncodeDate(2024, 3, 11)) << "the week runs from Monday to Sunday";
    EXPECT_SAME_TIME(StringToDate(L"EOW", sunday), EncodeDate(2024, 3, 17));
    EXPECT_SAME_TIME(StringToDate(L"SUN", sunday), EncodeDate(2024, 3, 17));
    EXPECT_SAME_TIME(StringToDate(L"MON", sunday), EncodeDate(2024, 3, 18));
}

TEST(StringToDateTest, LocaleTexts) {
    const TFormatSettings& locale = FormatSettings();
    // Day and month are both at most 12, so reading them in the wrong order would give another
    // valid date and fail the comparison.
    const TDateTime date = EncodeDate(2023, 11, 5);
    const std::wstring text = DateToStr(date, locale);
    EXPECT_SAME_TIME(StringToDate(text, FixedWednesday), date) << WideToUtf8(text);
    std::wstring dotted = text;
    // If the locale already separates with dots, this leaves the text as it was and the check
    // simply repeats the one above.
    for (wchar_t& c : dotted)
        if (c == locale.DateSeparator) c = L'.';
    EXPECT_SAME_TIME(StringToDate(dotted, FixedWednesday), date) << "dots stand for the separator: " << WideToUtf8(dotted);
    EXPECT_EQ(StringToDate(DateToStr(0, locale), FixedWednesday), 0) << "the text of date 0 is no date";
}

TEST(StringToDateTest, UnreadableTextsRaiseOrGiveTheDefault) {
    // 310224 would be 31 February, 13/13/2024 has no valid month in either order, and nine digits
    // are more than any digit form takes. An offset sign needs a number after it.
    const wchar_t* const texts[] = {L"X", L"310224", L"32", L"T+", L"T+x", L"13/13/2024", L"123456789"};
    for (const wchar_t* text : texts) {
        EXPECT_THROW(StringToDate(text, FixedWednesday), EConvertError) << WideToUtf8(text);
        EXPECT_EQ(StringToDateDef(text, 42.0, FixedWednesday), 42.0) << WideToUtf8(text);
    }
    EXPECT_SAME_TIME(StringToDateDef(L"T", 42.0, FixedWednesday), EncodeDate(2024, 3, 14));
}

TEST(StringToTimeTest, ShortcutsNumbersAndStandardForms) {
    struct Case {
        // An owned string, not a pointer, because one row is produced by TimeToStr at run time and
        // a pointer into that result would dangle.
        std::wstring Text;
        TDateTime Result;
    };
    // Here T means now, and N and M both shift by minutes, S by seconds and H by hours, wrapping
    // within the day: 10:30 plus 15 hours is 01:30. Digits are an hour or an hour with minutes.
    // Control characters and % are dropped; the \x01 row is joined from pieces because hex digits
    // right after an escape would become part of it. A Z without a date shifts nothing, while with
    // a date the time is converted from UTC, so the expected value uses the same conversion and
    // holds in any time zone.
    const Case cases[] = {
        {L"T", EncodeTime(10, 30, 15, 250)},
        {L"t", EncodeTime(10, 30, 15, 250)},
        {L"N", EncodeTime(10, 30, 15, 250)},
        {L"N+5", EncodeTime(10, 35, 15, 250)},
        {L"n + 5", EncodeTime(10, 35, 15, 250)},
        {L"M-30", EncodeTime(10, 0, 15, 250)},
        {L"S+45", EncodeTime(10, 31, 0, 250)},
        {L"H+2", EncodeTime(12, 30, 15, 250)},
        {L"H+15", EncodeTime(1, 30, 15, 250)},
        {L"H-11", EncodeTime(23, 30, 15, 250)},
        {L"9", EncodeTime(9, 0, 0, 0)},
        {L"09", EncodeTime(9, 0, 0, 0)},
        {L"0", 0},
        {L"930", EncodeTime(9, 30, 0, 0)},
        {L"1430", EncodeTime(14, 30, 0, 0)},
        {L"\t9%\r\n", EncodeTime(9, 0, 0, 0)},
        {std::wstring(L"\x01") + L"93\x7f" + L"0", EncodeTime(9, 30, 0, 0)},
        {L"24:00", 0},
        {L" 24:00:00 ", 0},
        {L"14:05:09.500Z", EncodeTime(14, 5, 9, 0)},
        {TimeToStr(EncodeTime(16, 45, 30, 0), FormatSettings()), EncodeTime(16, 45, 30, 0)},
        {L"2024-03-01T14:05:09Z", TimeOf(TUtc::FromUtc(EncodeDateTime(2024, 3, 1, 14, 5, 9, 0)))},
    };
    // Rounding is off, so the interval of 10 has no effect and the clock's seconds and
    // milliseconds remain.
    for (const Case& c : cases) EXPECT_SAME_TIME(StringToTime(c.Text, false, 10, FixedWednesday), c.Result) << WideToUtf8(c.Text);
}

TEST(StringToTimeTest, RoundsToTheIntervalWithinTheDay) {
    struct Case {
        const wchar_t* Text;
        int Interval;
        TDateTime Result;
    };
    // Nearest slot, halves to the even one: 10:15 is 20.5 half hours and goes back to 10:00, while
    // 10:45 is 21.5 and goes on to 11:00. 23:56 rounds to 24:00, which is returned as 0 here,
    // where RoundTimeToInterval itself gives 1.0.
    const Case cases[] = {
        {L"1437", 15, EncodeTime(14, 30, 0, 0)}, {L"1438", 15, EncodeTime(14, 45, 0, 0)},
        {L"1015", 30, EncodeTime(10, 0, 0, 0)},  {L"1045", 30, EncodeTime(11, 0, 0, 0)},
        {L"T", 10, EncodeTime(10, 30, 0, 0)},    {L"2356", 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_SAME_TIME(StringToTime(c.Text, true, c.Interval, FixedWednesday), c.Result) << WideToUtf8(c.Text);
    EXPECT_SAME_TIME(StringToTime(L"1437", false, 15, FixedWednesday), EncodeTime(14, 37, 0, 0)) << "no rounding unless asked";
}

TEST(StringToTimeTest, UnreadableTextsRaiseOrGiveTheDefault) {
    // 2500 and 960 fail on hour 25 and minute 60, five digits match no form, and a date alone
    // holds no time.
    const wchar_t* const texts[] = {L"", L"abc", L"2500", L"960", L"M+x", L"12345", L"2024-03-01", L"25:00:00Z"};
    for (const wchar_t* text : texts) {
        EXPECT_THROW(StringToTime(text, false, 10, FixedWednesday), EConvertError) << WideToUtf8(text);
        EXPECT_EQ(StringToTimeDef(text, 0.75, FixedWednesday), 0.75) << WideToUtf8(text);
    }
    EXPECT_SAME_TIME(StringToTimeDef(L"930", 0.75, FixedWednesday), EncodeTime(9, 30, 0, 0));
}

TEST(StringToDateTimeTest, DatePlusTimeOrTheDefault) {
    // Its date differs from the clock's day, so a result shows which of the two was used.
    const TDateTime fallback = EncodeDate(2024, 5, 6);
    struct Case {
        std::wstring Text;
        TDateTime Result;
    };
    // A time alone takes the date of the default, so 14:30 falls on 6 May, and a date alone is
    // midnight. Text that is neither gives the whole default. N and T are readable as date and as
    // time, and both readings are added: T is tomorrow's date with the present time. Y is only a
    // date.
    const Case cases[] = {
        {L"", fallback},
        {L"garbage", fallback},
        {L"N", EncodeDateTime(2024, 3, 13, 10, 30, 15, 250)},
        {L"T", EncodeDateTime(2024, 3, 14, 10, 30, 15, 250)},
        {L"Y", EncodeDate(2024, 3, 12)},
        {L"2024-03-01", EncodeDate(2024, 3, 1)},
        {L"14:30", EncodeDateTime(2024, 5, 6, 14, 30, 0, 0)},
        {L"TODAY 930", EncodeDateTime(2024, 3, 13, 9, 30, 0, 0)},
        {DateToStr(EncodeDate(2024, 3, 1), FormatSettings()) + L" 14:30", EncodeDateTime(2024, 3, 1, 14, 30, 0, 0)},
        {L"2024-03-01T14:05:09Z", TUtc::FromUtc(EncodeDateTime(2024, 3, 1, 14, 5, 9, 0))},
    };
    for (const Case& c : cases)
        EXPECT_SAME_TIME(StringToDateTime(c.Text, fallback, FixedWednesday), c.Result) << WideToUtf8(c.Text);
}

}  // namespace
