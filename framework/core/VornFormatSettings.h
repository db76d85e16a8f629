// The locale settings that formatting and reading of dates and numbers use: one structure, filled from the
// user's locale by the platform seam (ReadLocaleSettings) and handed around by VornSysUtils.
#pragma once

#include <string>

namespace vorn {

// Locale settings for formatting and reading dates and numbers (the user's locale on Windows).
struct TFormatSettings {
    wchar_t DecimalSeparator = L'.';
    wchar_t ThousandSeparator = L',';
    wchar_t DateSeparator = L'/';
    wchar_t TimeSeparator = L':';
    std::wstring ShortDateFormat = L"dd/mm/yyyy";
    std::wstring LongTimeFormat = L"hh:nn:ss";
    std::wstring ShortMonthNames[12];
    std::wstring LongMonthNames[12];
    std::wstring ShortDayNames[7];  // Sunday first
    std::wstring LongDayNames[7];
    std::wstring TimeAMString = L"AM";
    std::wstring TimePMString = L"PM";
};

// Sets the English month and day names (the C library's and the invariant settings' names).
void SetEnglishNames(TFormatSettings& ASettings);

}  // namespace vorn
