// The user's locale as the framework reads it on Windows. The executable runs once per locale (VORN_TEST_LOCALE
// names it; LC_ALL and LOCPATH give it to Wine): the framework's date and time texts must be the texts that Windows
// itself makes with the same locale, and must read back to the same value.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "VornSysUtils.h"

using namespace vorn;

namespace {

std::wstring Expected() {
    const char* name = std::getenv("VORN_TEST_LOCALE");
    return name ? Utf8ToWide(name) : std::wstring();
}

std::wstring LocaleName() {
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNAME, buffer, LOCALE_NAME_MAX_LENGTH);
    return buffer;
}

SYSTEMTIME SystemTimeOf(TDateTime AValue) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(AValue, y, mo, d, h, mi, s, ms);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    st.wDayOfWeek = static_cast<WORD>(DayOfWeek(AValue) - 1);
    return st;
}

// Windows' own text of a time in the user's time format, and of a date in the user's short date format.
std::wstring WindowsTime(TDateTime AValue) {
    const SYSTEMTIME st = SystemTimeOf(AValue);
    wchar_t buffer[128] = {};
    ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, 128);
    return buffer;
}

std::wstring WindowsDate(TDateTime AValue) {
    const SYSTEMTIME st = SystemTimeOf(AValue);
    wchar_t buffer[128] = {};
    ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128);
    return buffer;
}

class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Expected().empty()) GTEST_SKIP() << "VORN_TEST_LOCALE names no locale";
        // The locale must really be in force, or the comparisons below would only test the default one.
        ASSERT_EQ(LocaleName(), Expected()) << "the process does not run in the locale it was given";
    }
};

TEST_F(LocaleTest, TimesAreWrittenAsWindowsWritesThemAndReadBack) {
    const TFormatSettings& settings = FormatSettings();
    for (const TDateTime t : {EncodeTime(0, 0, 0, 0), EncodeTime(6, 5, 9, 0), EncodeTime(11, 59, 59, 0),
                              EncodeTime(12, 0, 0, 0), EncodeTime(18, 30, 0, 0), EncodeTime(23, 59, 59, 0)}) {
        const std::wstring text = TimeToStr(t, settings);
        EXPECT_EQ(text, WindowsTime(t)) << "format " << WideToUtf8(settings.LongTimeFormat);
        TDateTime read = -1;
        EXPECT_TRUE(TryStrToTime(text, read, settings) && read == t) << WideToUtf8(text) << " does not read back";
    }
    EXPECT_NE(TimeToStr(EncodeTime(6, 0, 0, 0), settings), TimeToStr(EncodeTime(18, 0, 0, 0), settings))
        << "morning and evening read alike";
}

TEST_F(LocaleTest, DatesAreWrittenAsWindowsWritesThemAndReadBack) {
    const TFormatSettings& settings = FormatSettings();
    for (const TDateTime d : {EncodeDate(2024, 3, 1), EncodeDate(1999, 12, 31), EncodeDate(2000, 1, 9)}) {
        const std::wstring text = DateToStr(d, settings);
        EXPECT_EQ(text, WindowsDate(d)) << "format " << WideToUtf8(settings.ShortDateFormat);
        TDateTime read = -1;
        EXPECT_TRUE(TryStrToDate(text, read, settings) && read == d) << WideToUtf8(text) << " does not read back";
    }
}

}  // namespace
