/*
 * Checks text formatting, text and number conversion, file name parts, date and time handling,
 * system errors and class names against fixed expected results. Many tests are tables: a local
 * struct describes one case, an array lists the cases, and a loop runs them and streams the input
 * into the failure message. The tests share no state, so they can run in any order. Where
 * formatting or reading depends on a locale, the test takes its own copy of the invariant settings
 * and changes only the fields it needs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "VornPlatform.h"
#include "VornSysUtils.h"

using namespace vorn;

TEST(Format, SpecifiersAsTheDelphiRoutineWritesThem) {
    struct Case {
        const wchar_t* Format;
        // The arguments keep their kind and width: -1 under %x gives eight digits as an int and
        // sixteen as a long long.
        TVarRecs Args;
        const wchar_t* Expected;
    };
    // An explicit index counts from zero and also moves the running position. In "%1:s %0:s %s"
    // the last specifier follows index 0, so it takes argument 1 and the text is "b a b". A star
    // takes its number from the arguments before the value itself: {4, 12} under "%.*d" is
    // precision 4, value 12. The values 2.25 and 2.5 are exact in binary, so "2.3" and "3" show
    // that halves round away from zero rather than to the even digit.
    const Case cases[] = {
        {L"%s|%d", {L"a", 42}, L"a|42"},
        {L"%5d|%-5d|%.3d", {42, 42, 7}, L"   42|42   |007"},
        {L"%d", {-2147483647 - 1}, L"-2147483648"},
        {L"%u", {-1}, L"4294967295"},
        {L"%x|%.4x|%.2x|%4.4x", {255, 255, 10, 0xABC}, L"FF|00FF|0A|0ABC"},
        {L"%x", {-1}, L"FFFFFFFF"},
        {L"%x", {-1LL}, L"FFFFFFFFFFFFFFFF"},
        {L"%.*d", {4, 12}, L"0012"},
        {L"%*d", {4, 12}, L"  12"},
        {L"%.2s|%10s|%-3s|", {L"abcdef", L"r", L"l"}, L"ab|         r|l  |"},
        {L"%1:s %0:s %s", {L"a", L"b"}, L"b a b"},
        {L"%4:d %5:s", {0, 1, 2, 3, 44, L"five"}, L"44 five"},
        {L"%f|%.1f|%.0f", {3.14159, 2.25, 2.5}, L"3.14|2.3|3"},
        {L"%n", {1234567.891}, L"1,234,567.89"},
        {L"%e", {1234.5}, L"1.23450000000000E+003"},
        {L"%g|%g", {0.5, 100.0}, L"0.5|100"},
        {L"100%%", {}, L"100%"},
        {L"%s", {L'c'}, L"c"},
        {L"%D %S", {1, L"up"}, L"1 up"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.Format, c.Args), c.Expected) << c.Format;
}

// Kinds are not converted to suit the specifier: an argument must already match it, and each
// mismatch raises the same exception class as a missing argument.
TEST(Format, MismatchedOrMissingArgumentsRaiseConvertError) {
    EXPECT_THROW(Format(L"%d", {L"text"}), EConvertError);
    EXPECT_THROW(Format(L"%s", {1}), EConvertError);
    // The integer 1 is refused for %f, so a caller has to pass 1.0.
    EXPECT_THROW(Format(L"%f", {1}), EConvertError);
    EXPECT_THROW(Format(L"%s %s", {L"only one"}), EConvertError);
    // An unknown letter is an error and is not copied to the output.
    EXPECT_THROW(Format(L"%q", {1}), EConvertError);
    // A percent sign at the very end has no type letter; a literal one has to be doubled.
    EXPECT_THROW(Format(L"trailing %", {}), EConvertError);
    try {
        Format(L"%d", {L"x"});
    } catch (const EConvertError& e) {
        // The message quotes the specifier, so a wrong kind can be told from a missing argument,
        // which has the wording checked below.
        EXPECT_EQ(e.Message(), L"Format '%d' invalid or incompatible with argument");
    }
    try {
        Format(L"%s", {});
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), L"No argument for format '%s'");
    }
}

TEST(Format, WidthFromAnArgumentIsBounded) {
    EXPECT_EQ(Format(L"[%*d]", {3, 5}), L"[  5]");
    // The minus sign still applies when the width comes from an argument: the value 5 in width 3
    // is padded on the right.
    EXPECT_EQ(Format(L"[%-*d]", {3, 5}), L"[5  ]");
    // A width of two billion would ask for a text of gigabytes.
    EXPECT_THROW(Format(L"%*d", {2000000000, 5}), EConvertError);
    // The bound also covers a precision, and it works in the negative direction too.
    EXPECT_THROW(Format(L"%.*f", {-2000000000, 1.5}), EConvertError);
}

TEST(FormatFloat, PicturesAsTheSystemInformationUsesThem) {
    struct Case {
        const wchar_t* Picture;
        double Value;
        // The separator to write. The picture itself marks the decimal place with a full stop
        // whatever this is: "#.##" with a comma here turns 15.886 into "15,89".
        wchar_t Dec;
        const wchar_t* Expected;
    };
    // A "#" writes a digit only where one is needed, a "0" writes it in any case. With "#.##" the
    // value 3.0 therefore loses its separator, 0.5 has no leading zero, and 0.0 leaves an empty
    // text. A comma in the picture groups the whole part by thousands.
    const Case cases[] = {
        {L"#.##", 2.394, L'.', L"2.39"}, {L"#.##", 3.0, L'.', L"3"},        {L"#.##", 0.5, L'.', L".5"},
        {L"#.##", 0.0, L'.', L""},       {L"#.##", 15.886, L',', L"15,89"}, {L"0.00", 1.005001, L'.', L"1.01"},
        {L"#,##0.00", 1234567.0, L'.', L"1,234,567.00"},                    {L"#.##", -2.5, L'.', L"-2.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.Picture, c.Value, c.Dec), c.Expected) << c.Picture << " " << c.Value;
}

TEST(TextConversion, RoundTripsAndRepairsBadInput) {
    // One character for each UTF-8 length, from one byte to four, and a plain letter at the end to
    // show that decoding resumes at the right place.
    const std::wstring text = L"A\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(WideToUtf8(text), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    // The round trip must hold whether wchar_t has 16 bits, where the emoji is a surrogate pair,
    // or 32 bits, where it is one unit.
    EXPECT_EQ(Utf16ToWide(WideToUtf16(text)), text);
    EXPECT_EQ(WideToUtf16(text).size(), 6u);  // the emoji takes two UTF-16 code units
    // Malformed UTF-8: a stray continuation byte, a truncated sequence and an overlong form each become U+FFFD.
    EXPECT_EQ(Utf8ToWide("a\x80" "b\xE2\x82" "c\xC0\xAF"), L"a\uFFFDb\uFFFDc\uFFFD\uFFFD");
    // A lone surrogate cannot be written as UTF-8; it becomes U+FFFD rather than invalid bytes.
    std::u16string lone = u"x";
    lone.push_back(static_cast<char16_t>(0xD800));
    EXPECT_EQ(WideToUtf8(Utf16ToWide(lone)), "x\xEF\xBF\xBD");
    // The accented letter becomes the single byte E9, and the Chinese character, which has no
    // place in the code page, becomes a question mark.
    EXPECT_EQ(WideToAnsi(L"caf\u00e9 \u4e2d"), "caf\xE9 ?");
    EXPECT_EQ(AnsiToWide("caf\xE9"), L"caf\u00e9");
}

// A character that the ANSI code page (Windows-1252 here) lacks becomes the default character, never a look-alike
// of another meaning.
TEST(TextConversion, AnsiHasNoLookAlikes) {
    struct Case {
        const wchar_t* Text;
        const char* Ansi;
    };
    const Case cases[] = {
        {L"\u03b2", "?"},          // Greek beta, not the sharp s
        {L"\u03b1\u03bc", "??"},   // alpha and mu, not "a" and the micro sign
        {L"\u2033", "?"},          // double prime, not a quotation mark
        {L"\u0100", "?"},          // A with macron, not A
        {L"\u00b5\u00df\u20ac", "\xB5\xDF\x80"},  // what the code page holds stays
    };
    for (const Case& c : cases) EXPECT_EQ(WideToAnsi(c.Text), c.Ansi) << WideToUtf8(c.Text);
}

TEST(StringHelpers, IntegersAndTrimming) {
    EXPECT_EQ(Trim(L" \t x y \r\n"), L"x y");
    // Only the ASCII letters change case here; the accented letter stays as it is.
    EXPECT_EQ(UpperCase(L"abc\u00e9"), L"ABC\u00e9");
    EXPECT_TRUE(SameText(L"TfrmAssistance", L"TFRMASSISTANCE"));
    struct Case {
        const wchar_t* Text;
        bool Ok;
        int Value;
    };
    // Leading blanks are accepted, trailing ones are not. Hexadecimal text may fill all 32 bits,
    // so "$FFFFFFFF" reads as -1, while the decimal 2147483648 is one above the int range and
    // fails. The lowest int is written as a subtraction because 2147483648 does not fit an int
    // before the minus sign is applied.
    const Case cases[] = {{L"42", true, 42},     {L"-7", true, -7},         {L" 12", true, 12},   {L"$FF", true, 255},
                          {L"0x10", true, 16},   {L"12 ", false, 0},        {L"", false, 0},      {L"1.5", false, 0},
                          {L"2147483648", false, 0}, {L"-2147483648", true, -2147483647 - 1}, {L"$FFFFFFFF", true, -1}};
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(TryStrToInt(c.Text, v), c.Ok) << c.Text;
        // The value is compared only after a success; what the output holds after a failure is
        // left open.
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text;
        }
    }
    EXPECT_THROW(StrToInt(L"x"), EConvertError);
    EXPECT_EQ(StrToIntDef(L"x", 9), 9);
}

// Written with the platform's delimiter ("/" below), so the same table holds for both builds; Windows adds its
// drive forms.
TEST(StringHelpers, FileNamePartsAtThePlatformsDelimiters) {
    const std::wstring d(1, platform::PathDelimiter());
    // Turns each "/" of a literal into the platform's delimiter, so inputs and expected results
    // change together.
    auto P = [&](std::wstring S) {
        for (auto& c : S)
            if (c == L'/') c = d[0];
        return S;
    };
    struct Case {
        // The expected results in the order of the checks below: path with its delimiter, folder
        // without it, file name, and the name with its extension changed to ".log".
        std::wstring Name, Path, Dir, File, WithLog;
    };
    // Only the last full stop of the last part begins an extension: "x.tar.gz" becomes
    // "x.tar.log", and "my.dir/name" gains an extension because its full stop belongs to the
    // folder. A name without a file part, even an empty one, still receives the extension.
    std::vector<Case> cases = {
        {P(L"/home/u/app.log"), P(L"/home/u/"), P(L"/home/u"), L"app.log", P(L"/home/u/app.log")},
        {P(L"/app"), P(L"/"), P(L"/"), L"app", P(L"/app.log")},              // a root keeps its delimiter
        {P(L"my.dir/name"), P(L"my.dir/"), L"my.dir", L"name", P(L"my.dir/name.log")},  // a folder's full stop
        {L"x.tar.gz", L"", L"", L"x.tar.gz", L"x.tar.log"},
        {P(L"dir/"), P(L"dir/"), L"dir", L"", P(L"dir/.log")},
        {L"", L"", L"", L"", L".log"},
    };
    if (d == L"\\") {
        cases.push_back({L"C:\\app.exe", L"C:\\", L"C:\\", L"app.exe", L"C:\\app.log"});
        // Without a delimiter the drive's colon ends the path. It stays in the folder too, since
        // "C:" names the current folder of that drive.
        cases.push_back({L"C:app.exe", L"C:", L"C:", L"app.exe", L"C:app.log"});
        // On Windows both slashes count as delimiters, and the ones in the input are kept as
        // written.
        cases.push_back({L"C:/u\\a.b/c", L"C:/u\\a.b/", L"C:/u\\a.b", L"c", L"C:/u\\a.b/c.log"});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.Name), c.Path) << c.Name;
        EXPECT_EQ(ExtractFileDir(c.Name), c.Dir) << c.Name;
        EXPECT_EQ(ExtractFileName(c.Name), c.File) << c.Name;
        EXPECT_EQ(ChangeFileExt(c.Name, L".log"), c.WithLog) << c.Name;
    }
}

TEST(StringHelpers, TextToBooleanReadsWordsAndNumbers) {
    const struct {
        const wchar_t* Text;
        // Value has a meaning only where Readable is true; the unreadable rows fill it with false.
        bool Readable, Value;
    } cases[] = {{L"True", true, true},  {L"fALSE", true, false}, {L"1", true, true},     {L"0", true, false},
                 {L" -2.5 ", true, true}, {L"0.000", true, false}, {L"1e3", true, true},  {L"yes", false, false},
                 {L"", false, false},     {L" True", false, false}, {L"1x", false, false}, {L"e5", false, false}};
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a conversion that reports success
        // without writing its result is noticed.
        bool value = !c.Value;
        EXPECT_EQ(TryStrToBool(c.Text, value), c.Readable) << WideToUtf8(c.Text);
        if (c.Readable) {
            EXPECT_EQ(value, c.Value) << WideToUtf8(c.Text);
        }
        // The default is true, so the "fALSE" and "0" rows show that it replaces unreadable text
        // only and not a readable false.
        EXPECT_EQ(StrToBoolDef(c.Text, true), c.Readable ? c.Value : true) << WideToUtf8(c.Text);
    }
}

TEST(DateTime, EncodeDecodeAcrossTheCalendar) {
    // Day zero of the scale is 30 December 1899; dates before it are negative, down to -693593 for
    // the first day of year 1.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2024, 3, 1), 45352.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
    // A day the month lacks raises an error and does not run over into March; the leap year below
    // accepts the same day.
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
    // The round trip covers both ends of the calendar, the days around zero, and the last day of
    // 1999 (36525).
    for (TDateTime d : {-693593.0, -1.0, 0.0, 1.0, 36525.0, 45352.0, 2958465.0}) {
        int y, m, dd;
        DecodeDate(d, y, m, dd);
        EXPECT_EQ(EncodeDate(y, m, dd), d);
    }
    // All seven fields differ, so two of them swapped in encoding or decoding would show.
    const TDateTime v = EncodeDateTime(2024, 3, 1, 14, 5, 9, 7);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(v, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({2024, 3, 1, 14, 5, 9, 7}));
    // A value a hair below midnight rounds to the next day's midnight, as the run-time library does.
    DecodeDateTime(EncodeDate(2024, 3, 1) - 1e-10, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}), std::vector<int>({2024, 3, 1, 0, 0, 0, 0}));
    // Before 30 December 1899 the time is a positive fraction of a negative day.
    DecodeDateTime(-1.25, y, mo, d, h, mi, s, ms);
    // The whole part -1 is 29 December, and the fraction .25 is counted forward from that
    // midnight, which gives 6 o'clock.
    EXPECT_EQ(std::vector<int>({y, mo, d, h}), std::vector<int>({1899, 12, 29, 6}));
    // Days are numbered from Sunday as 1.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 1)), 6);  // a Friday
    // One day, two hours, three minutes and four seconds are 86400 + 7200 + 180 + 4 = 93784; the
    // 900 milliseconds are cut off, not rounded up.
    EXPECT_EQ(SecondsBetween(EncodeDateTime(2024, 1, 1, 0, 0, 0, 0), EncodeDateTime(2024, 1, 2, 2, 3, 4, 900)), 93784);
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 2)), 86400);
}

TEST(DateTime, ValuesOutsideTheCalendarDecodeSafely) {
    // NaN, infinities and huge values decode without undefined behaviour: NaN and infinities as all zeros, huge
    // values held to a bounded range; a date before year 1 has month 0 and no month name.
    for (const double value : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        // The fields start at -1, so one that is left unwritten makes the sum below differ from
        // zero.
        int y = -1, m = -1, d = -1, h = -1, n = -1, sec = -1, ms = -1;
        DecodeDateTime(value, y, m, d, h, n, sec, ms);
        EXPECT_EQ(y + m + d + h + n + sec + ms, 0) << value;
        EXPECT_EQ(TimeOf(value), 0);
        // The month name is empty, but the blank before it in the mask is still written, hence the
        // trailing blank.
        EXPECT_EQ(FormatDateTime(L"yyyy-mm-dd hh:nn mmm", value, InvariantFormatSettings()), L"0000-00-00 00:00 ");
    }
    for (const double value : {1e300, -1e300, 1e18}) {
        int y = 0, m = 0, d = 0;
        DecodeDate(value, y, m, d);
        // A huge negative value ends in year 0 and a huge positive one beyond 9999, so neither can
        // be taken for a real date.
        EXPECT_TRUE(value < 0 ? y == 0 : y > 9999) << value;
        EXPECT_GE(DayOfWeek(value), 1);
    }
    // Day -700000 lies before -693593, the first of year 1. Both names are empty and only the
    // blank between them remains.
    EXPECT_EQ(FormatDateTime(L"mmm mmmm", -700000.0, InvariantFormatSettings()), L" ");
}

TEST(DateTime, TheCalendarsRangeEndsAtTheYears1And9999) {
    const TDateTime last = EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), first = EncodeDateTime(1, 1, 1, 0, 0, 0, 0);
    // The evening of the first day is about -693593.99999, numerically below its midnight at
    // -693593.0, and still belongs to the range. A plain comparison with the first value would
    // wrongly refuse it.
    for (const double value : {first, EncodeDateTime(1, 1, 1, 23, 59, 59, 999), -1.25, 0.0, 45352.5, last})
        EXPECT_TRUE(IsInDateTimeRange(value)) << value;
    // The nearest values outside: the whole day before year 1 and one millisecond after the last
    // moment of 9999.
    for (const double value : {first - 1, last + 1.0 / MSecsPerDay, EncodeDate(9999, 12, 31) + 1, 1e300, -1e300,
                               std::nan(""), double(INFINITY)})
        EXPECT_FALSE(IsInDateTimeRange(value)) << value;
}

// Milliseconds added on a straight line, across 30 December 1899 where the fraction turns to counting from the
// negative day.
TEST(DateTime, MillisecondsAddedAcross1899) {
    struct Case {
        TDateTime From;
        long long Ms;
        TDateTime To;
    };
    const long long hour = 3600000;
    // In the first case 6:00 on the 30th is 0.25 and 18:00 on the 29th is -1.75. Simply adding
    // -0.5 would give -0.25, which reads as 6:00 on the 30th again, so the sum has to be made on a
    // continuous count and converted back.
    const Case cases[] = {
        {EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), -12 * hour, EncodeDateTime(1899, 12, 29, 18, 0, 0, 0)},
        {EncodeDateTime(1899, 12, 29, 18, 0, 0, 0), 12 * hour, EncodeDateTime(1899, 12, 30, 6, 0, 0, 0)},
        {EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -7 * hour, EncodeDateTime(1899, 12, 28, 23, 0, 0, 0)},
        {EncodeDateTime(1850, 6, 15, 23, 59, 59, 999), 1, EncodeDate(1850, 6, 16)},
        {EncodeDateTime(2024, 3, 1, 0, 0, 0, 0), -1, EncodeDateTime(2024, 2, 29, 23, 59, 59, 999)},
    };
    // The comparison is exact: the result must be the same double that the encoding functions
    // produce, not merely one close to it.
    for (const Case& c : cases) EXPECT_EQ(IncMilliSecond(c.From, c.Ms), c.To) << c.From << " + " << c.Ms;
}

TEST(DateTime, FormatDateTimeWithLocaleSeparators) {
    TFormatSettings fs = InvariantFormatSettings();
    const TDateTime v = EncodeDateTime(2024, 3, 1, 14, 5, 9, 7);
    EXPECT_EQ(FormatDateTime(L"yyyy-mm-dd hh:nn:ss", v, fs), L"2024-03-01 14:05:09");
    // "/" and ":" stand for the separators of the settings, so the slashes come out as "-" here.
    // An "m" after an hour means minutes, while the one between day and year means the month.
    EXPECT_EQ(FormatDateTime(L"d/m/yy h:mm:ss.zzz", v, fs), L"1-3-24 14:05:09.007");
    EXPECT_EQ(FormatDateTime(L"dddd mmmm \"the\" d", v, fs), L"Friday March the 1");
    // The designator switches the hour to the twelve-hour clock and follows the case of the mask,
    // here lower case.
    EXPECT_EQ(FormatDateTime(L"hh:nn am/pm", v, fs), L"02:05 pm");
    fs.TimeSeparator = L'.';
    EXPECT_EQ(FormatDateTime(L"hh:nn:ss", v, fs), L"14.05.09");
}

// Times in a locale's twelve-hour forms, its designator after or before the time, read back to the same time.
TEST(DateTime, TwelveHourTimesReadBack) {
    struct Case {
        const wchar_t* Format;
        const wchar_t* Am;
        const wchar_t* Pm;
        const wchar_t* Evening;  // 18:30:05
    };
    const Case cases[] = {
        {L"h:nn:ss ampm", L"AM", L"PM", L"6:30:05 PM"},
        {L"hh:nn:ss ampm", L"a.m.", L"p.m.", L"06:30:05 p.m."},
        {L"ampm h:nn:ss", L"\uc624\uc804", L"\uc624\ud6c4", L"\uc624\ud6c4 6:30:05"},
        {L"ampm h:nn:ss", L"\u5348\u524d", L"\u5348\u5f8c", L"\u5348\u5f8c 6:30:05"},
        {L"h:nn:ss", L"AM", L"PM", L"18:30:05"},
    };
    for (const Case& c : cases) {
        TFormatSettings fs = InvariantFormatSettings();
        fs.LongTimeFormat = c.Format;
        fs.TimeAMString = c.Am;
        fs.TimePMString = c.Pm;
        EXPECT_EQ(TimeToStr(EncodeTime(18, 30, 5, 0), fs), c.Evening);
        // The hours around midnight and noon matter most: 0:30 is shown as 12:30, so only the
        // designator separates it from the half hour after noon.
        for (const TDateTime t : {EncodeTime(0, 0, 0, 0), EncodeTime(0, 30, 0, 0), EncodeTime(6, 0, 0, 0),
                                  EncodeTime(12, 0, 0, 0), EncodeTime(12, 59, 0, 0), EncodeTime(18, 30, 5, 0),
                                  EncodeTime(23, 59, 59, 0)}) {
            const std::wstring text = TimeToStr(t, fs);
            // The starting value equals none of the times above, so a reader that succeeds without
            // storing a result fails the check.
            TDateTime read = -1;
            EXPECT_TRUE(TryStrToTime(text, read, fs) && read == t) << WideToUtf8(text) << " in " << WideToUtf8(c.Format);
        }
    }
    TFormatSettings fs = InvariantFormatSettings();
    TDateTime out = 0;
    EXPECT_FALSE(TryStrToTime(L"PM 13:00", out, fs)) << "no 13 o'clock in the afternoon";
    EXPECT_FALSE(TryStrToTime(L"AM 6:00 PM", out, fs)) << "one designator only";
}

#ifdef _WIN32
// Windows' date and time pictures in the framework's mask letters; what the mask then writes is what Windows writes.
TEST(DateTime, WindowsPicturesBecomeMasks) {
    struct Case {
        const wchar_t* Picture;
        const wchar_t* Mask;
        const wchar_t* Written;  // of 1 March 2024 18:05:09, AM "AM", PM "PM"
    };
    // The two notations clash on some letters: "M" for the month becomes "m", and "m" for minutes
    // becomes "n". "H" and "h" both become "h", as the mask takes the twelve-hour clock from
    // "ampm" alone. Quoted text moves to double quotes and a doubled apostrophe becomes a single
    // one; only a text that is itself a double quote stays in single quotes.
    const Case cases[] = {
        {L"M/d/yyyy", L"m/d/yyyy", L"3/1/2024"},
        {L"dd.MM.yyyy", L"dd.mm.yyyy", L"01.03.2024"},
        {L"h:mm:ss tt", L"h:nn:ss ampm", L"6:05:09 PM"},
        {L"h:mm t", L"h:nn ampm", L"6:05 PM"},
        {L"tt hh:mm:ss", L"ampm hh:nn:ss", L"PM 06:05:09"},
        {L"HH:mm:ss", L"hh:nn:ss", L"18:05:09"},
        {L"H:mm", L"h:nn", L"18:05"},
        {L"yyyy'\u5e74'M'\u6708'd'\u65e5'", L"yyyy\"\u5e74\"m\"\u6708\"d\"\u65e5\"", L"2024\u5e743\u67081\u65e5"},
        {L"HH 'h' mm", L"hh \"h\" nn", L"18 h 05"},
        {L"h 'o''clock' tt", L"h \"o'clock\" ampm", L"6 o'clock PM"},
        {L"''HH''", L"\"'\"hh\"'\"", L"'18'"},
        {L"d 'am' MMMM", L"d \"am\" mmmm", L"1 am March"},
        {L"dddd, MMMM d, yyyy", L"dddd, mmmm d, yyyy", L"Friday, March 1, 2024"},
        {L"'\"'d", L"'\"'d", L"\"1"},
    };
    TFormatSettings fs = InvariantFormatSettings();
    // The slash in a mask is replaced by this separator, and the invariant "-" would change the
    // dates written.
    fs.DateSeparator = L'/';
    for (const Case& c : cases) {
        const std::wstring mask = platform::ConvertDatePicture(c.Picture);
        EXPECT_EQ(mask, c.Mask) << WideToUtf8(c.Picture);
        EXPECT_EQ(FormatDateTime(mask, EncodeDateTime(2024, 3, 1, 18, 5, 9, 0), fs), c.Written) << WideToUtf8(c.Picture);
    }
}
#endif

TEST(DateTime, ReadsDatesAndTimesByTheLocaleOrder) {
    TFormatSettings fs = InvariantFormatSettings();
    // The order of day, month and year comes from this format. "01/03/2024" is 1 March here, and
    // under the month-first format further down "3/1/2024" is the same day.
    fs.ShortDateFormat = L"dd/mm/yyyy";
    fs.DateSeparator = L'/';
    EXPECT_EQ(StrToDate(L"01/03/2024", fs), EncodeDate(2024, 3, 1));
    EXPECT_EQ(StrToDateTime(L"1/3/2024 14:05:09", fs), EncodeDateTime(2024, 3, 1, 14, 5, 9, 0));
    EXPECT_EQ(StrToTime(L"2:05 PM", fs), EncodeTime(14, 5, 0, 0));
    fs.ShortDateFormat = L"m/d/yyyy";
    EXPECT_EQ(StrToDate(L"3/1/2024", fs), EncodeDate(2024, 3, 1));
    TDateTime out = 0;
    // With the month first, 31 is no valid month, and the reader does not try the other order.
    EXPECT_FALSE(TryStrToDate(L"31/31/2024", out, fs));
    EXPECT_FALSE(TryStrToTime(L"25:00", out, fs));
    EXPECT_THROW(StrToDate(L"not a date", fs), EConvertError);

    // Separators followed by blanks and one after the last number, as the Korean short date has them.
    fs.ShortDateFormat = L"yyyy. m. d.";
    fs.DateSeparator = L'.';
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 1), fs), L"2024. 3. 1.");
    EXPECT_EQ(StrToDate(L"2024. 3. 1.", fs), EncodeDate(2024, 3, 1));
    EXPECT_EQ(StrToDateTime(L"2024. 3. 1. 14:05:09", fs), EncodeDateTime(2024, 3, 1, 14, 5, 9, 0));
    // Only one separator may follow the last number; a second one makes the text unreadable.
    EXPECT_FALSE(TryStrToDate(L"2024. 3. 1. .", out, fs));
}

TEST(OSError, CarriesCodeAndSystemMessage) {
    try {
        RaiseLastOSError(5);
        // Reached only if nothing was thrown, so a silent return cannot pass the test.
        FAIL();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 5u);
        EXPECT_EQ(e.ClassName(), L"EOSError");
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(e.Message().rfind(L"System Error.  Code: 5.\r\n", 0), 0u) << e.Message();
        // The system's own text differs between platforms, so the test asks only that something
        // follows the prefix and that it does not end in a full stop.
        EXPECT_GT(e.Message().size(), std::wstring(L"System Error.  Code: 5.\r\n").size());
        EXPECT_EQ(e.Message().back() == L'.', false);
    }
}

#include "VornObject.h"

namespace objtest {
class TMyClass : public vorn::TComponent {};
// A template, to show that the reported name leaves out the template arguments as well as the
// namespace.
template <typename T>
class TBox : public vorn::TObject {};
}  // namespace objtest

TEST(ObjectRoots, ClassNamesAreUnqualifiedRunTimeNames) {
    objtest::TMyClass c;
    // Asking through the base class shows that the name comes from the object's run-time type and
    // not from the type of the reference.
    const vorn::TObject& asBase = c;
    EXPECT_EQ(asBase.ClassName(), L"TMyClass");
    EXPECT_EQ(ClassNameOf(nullptr), L"");
    EXPECT_EQ(objtest::TBox<int>().ClassName(), L"TBox");
    // TMyClass defines no assignment of its own, so the inherited one answers with an exception
    // even for a source of the same class.
    EXPECT_THROW(c.Assign(objtest::TMyClass()), EConvertError);
}
