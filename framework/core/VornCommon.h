// Free-standing helpers of the framework: blank tests and text clean-up, XML text escaping, a duration text, a
// rounded percentage, file and directory checks, rounding helpers, and forgiving parsers that turn typed date and
// time shortcuts into date-time values. None of them keeps state; all may run on any thread.
//
// "Blank" here means the character U+0020.
#pragma once

#include "VornSysUtils.h"

#include <bitset>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// A file name as a path: UTF-16 on Windows, where the path takes it as it is; stored as UTF-8 elsewhere.
std::filesystem::path ToPath(std::wstring_view AFileName);

// A set of 8-bit character codes.
using TSysCharSet = std::bitset<256>;

// The source of the current moment for the date and time shortcuts (the clock unless a caller gives its own).
using TNowFunction = std::function<TDateTime()>;

// ----- Used by the log, the XML document and the exception dialog

// True when S holds nothing but characters up to U+0020.
bool IsBlank(std::wstring_view S);
// "%d days, %d hours, %d min, %d secs": whole days, hours (mod 24), minutes (mod 60) and seconds (mod 60) between.
std::wstring FormatDuration(TDateTime AStart, TDateTime AEnd);
// & < > ' " become entities, CR becomes "#0013" and LF "#0010".
std::wstring EscapeXML(std::wstring_view S);
// EscapeXML(S) handed out in pieces, in order: runs of S that stay as they are and the replacement of each
// character that does not. One pass; the same result as replacing & first, then < > ' " CR LF, since no
// replacement holds a character that a later step replaces.
template <class TPiece>
void EscapeXMLPieces(std::wstring_view S, TPiece&& APiece) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < S.size(); ++i) {
        std::wstring_view entity;
        switch (S[i]) {
            case L'&': entity = L"&amp;"; break;
            case L'<': entity = L"&lt;"; break;
            case L'>': entity = L"&gt;"; break;
            case L'\'': entity = L"&apos;"; break;
            case L'"': entity = L"&quot;"; break;
            case L'\r': entity = L"#0013"; break;
            case L'\n': entity = L"#0010"; break;
            default: continue;
        }
        if (i > start) APiece(S.substr(start, i - start));
        APiece(entity);
        start = i + 1;
    }
    if (S.size() > start) APiece(S.substr(start));
}
// Reverses EscapeXML, and also reads "&#10;", "&#13;", "&#xA;", "&#xD;" and "&nbsp;" (a blank). Exact case.
std::wstring UnescapeXML(std::wstring_view S);
// Whether a file of that name exists or can be created (a file created for the test is deleted again). Never raises.
bool CanCreateFile(std::wstring_view AFileName);
// Whether a file (not a folder) of that name exists. Never raises.
bool FileExists(std::wstring_view AFileName) noexcept;
// AValue as a percentage of ATotal, rounded half to even; 0 when ATotal <= 0.
int Percentage(int AValue, int ATotal);
// A file written in pieces into a new file beside its target, which Commit moves over the target once it is
// complete. Destroyed without Commit (a failure on the way), the new file is removed: nothing partial is ever left
// under the target's name, and an earlier file of that name stays as it was. A file that cannot be made raises
// EFCreateError, a failed write EWriteError.
class TAtomicFileWriter {
public:
    explicit TAtomicFileWriter(const std::wstring& AFileName);
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;
    void Write(std::string_view ABytes);
    void Commit();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
// ABytes as the whole content of AFileName, through a TAtomicFileWriter.
void SaveFileAtomically(const std::wstring& AFileName, std::string_view ABytes);
// Whether the directory exists, after creating it with all missing levels when ACreate is set.
// A failed creation raises EInOutError.
bool EnsureDirectory(std::wstring_view ADirectory, bool ACreate);

// ----- Text clean-up

// AValue with at least ADigits digits, zero-filled on the left.
std::wstring ZeroPadInt(int AValue, int ADigits);
// Trims S, turns tabs (ATabs) and line breaks (ALineBreaks) into blanks, and collapses runs of blanks into one.
std::wstring CollapseWhitespace(std::wstring_view S, bool ATabs, bool ALineBreaks);
// S without the characters whose code is in ASet (characters above U+00FF are kept); empty when S is blank.
std::wstring RemoveCharacters(std::wstring_view S, const TSysCharSet& ASet);
// CollapseWhitespace of RemoveCharacters.
std::wstring CleanString(std::wstring_view S, bool ATabs, bool ALineBreaks, const TSysCharSet& ASet);
// The forms the shell helpers and the system report use: CollapseWhitespace that also turns every no-break space
// (U+00A0) into a blank and trims the result again, and CleanString built on it.
std::wstring CollapseWhitespaceWithNoBreakSpaces(std::wstring_view S, bool ATabs, bool ALineBreaks);
std::wstring CleanStringWithNoBreakSpaces(std::wstring_view S, bool ATabs, bool ALineBreaks, const TSysCharSet& ASet);
// Character sets from codes and from a range of codes (codes above 255 are left out).
TSysCharSet MakeCharSet(std::initializer_list<unsigned> ACodes);
TSysCharSet MakeCharRange(unsigned AFirst, unsigned ALast);

// Appends the strings of AArray to AList in order; AList is any list with Add (a string list) or push_back.
template <class TList>
void AddStrings(std::span<const std::wstring> AArray, TList& AList) {
    for (const std::wstring& s : AArray) {
        if constexpr (requires { AList.Add(s); })
            AList.Add(s);
        else
            AList.push_back(s);
    }
}

// ----- Numbers

// Rounds ATime to a slot of AInterval minutes: mode 0 to the nearest slot (halves to even), mode 1 to the slot
// boundary below plus one interval, mode 2 to the slot boundary below. Any other mode, and an interval that is not
// positive, return ATime.
TDateTime RoundTimeToInterval(int AMode, int AInterval, TDateTime ATime);
// A currency amount rounded to two decimals, halves away from zero.
double RoundCurrency(double AValue);
int BoolToInt(bool B);
bool IntToBool(int I);  // whether I is 1
// ADefault when AValue is 0, else the general date-time (DateTimeToStrDef) or short date (DateToStrDef) text.
std::wstring DateTimeToStrDef(TDateTime AValue, std::wstring_view ADefault,
                              const TFormatSettings& ASettings = FormatSettings());
std::wstring DateToStrDef(TDateTime AValue, std::wstring_view ADefault, const TFormatSettings& ASettings = FormatSettings());

// ----- Date and time parsers

// Reads S by a mask of the tokens DD, DDD (skips three letters), DDDD (day name), MM, MMM, MMMM (month names), YY,
// YYYY, HH, NN, SS, ZZ/ZZZ (milliseconds, three digits) and AP, AM, AMP, AMPM, AM/PM (the AM or PM marker). Any
// other mask character skips one character of S. Mask and text are compared in upper case. Missing parts default to
// 1 January of the year 1 at midnight. An hour of 24, a minute or second of 60 become 0; larger ones raise
// EInvalidOperation. A text that does not fit the mask raises EConvertError; a date or time that does not exist gives 0.
TDateTime ParseDateTime(std::wstring_view AFormat, std::wstring_view S);

// A two-digit year placed within 50 years of the current year; other years are returned unchanged.
int ExpandYear(int AYear, const TNowFunction& ANow = Now);

// A typed date: the locale's short date (dots may stand for the separator), an XML Schema date, day digits
// ("d", "dd", "ddmm", "ddmmyy", "ddmmyyyy"), or a keyword: Y (yesterday), T (tomorrow), N or TODAY, a day name MON to
// SUN (the next such day, today included), BOM, EOM, BOW, EOW, BOY, EOY (start or end of the month, the week from
// Monday to Sunday, or the year), each optionally followed by "+n" or "-n" days. 0 for an empty text or the locale's
// text of date 0. Raises EConvertError for a text that cannot be read.
TDateTime StringToDate(std::wstring_view S, const TNowFunction& ANow = Now);
TDateTime StringToDateDef(std::wstring_view S, TDateTime ADefault, const TNowFunction& ANow = Now);

// A typed time of day: T (now); S, M or N, H (now, or now plus or minus "+n" / "-n" seconds, minutes or hours); one or
// two digits (hours), three or four digits (hours and minutes); the locale's time; an XML Schema time or date-time.
// "24:00" and "24:00:00" give 0. With ARound the result is rounded to the nearest AInterval minutes. Raises
// EConvertError for a text that cannot be read.
TDateTime StringToTime(std::wstring_view S, bool ARound = false, int AInterval = 10, const TNowFunction& ANow = Now);
TDateTime StringToTimeDef(std::wstring_view S, TDateTime ADefault, const TNowFunction& ANow = Now);

// A typed date and time: an XML Schema date-time; a date, a blank and a time (each as StringToDate and StringToTime
// read them); otherwise the date of S (StringToDate) plus the time of S (StringToTime), where a text that is only a
// time falls on the date of ADefault and a text that is only a date is at midnight. ADefault when nothing can be read.
TDateTime StringToDateTime(std::wstring_view S, TDateTime ADefault, const TNowFunction& ANow = Now);

}  // namespace vorn
