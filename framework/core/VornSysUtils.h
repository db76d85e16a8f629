// Run-time basics of the framework: the root exception class and its kin, the Win32-error exception,
// text conversions, the Delphi-style Format, small string helpers and the TDateTime value with its helpers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "VornFormatSettings.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------------------------
// Exceptions

struct StackFrames;  // raw addresses recorded where an exception was thrown (VornStackTrace.h)

// The framework's root exception: a message, a class name, and the call stack recorded where it was thrown.
class Exception : public std::exception {
public:
    explicit Exception(std::wstring AMessage);
    Exception(const Exception& AOther);
    Exception& operator=(const Exception& AOther);
    ~Exception() override;

    const std::wstring& Message() const noexcept { return FMessage; }
    // The run-time class name, as the log and the exception dialog show it.
    virtual std::wstring ClassName() const { return L"Exception"; }
    // The call stack recorded when this exception was thrown, one frame per line, innermost first; empty when none.
    virtual std::wstring StackTrace() const;
    const char* what() const noexcept override;

private:
    std::wstring FMessage;
    std::string FWhat;
    mutable std::shared_ptr<const StackFrames> FTrace;
    mutable bool FTraceLooked = false;
};

#define VORN_DECLARE_EXCEPTION(AName, ABase)                            \
    class AName : public ABase {                                       \
    public:                                                            \
        using ABase::ABase;                                            \
        std::wstring ClassName() const override { return L## #AName; } \
    }

VORN_DECLARE_EXCEPTION(EConvertError, Exception);
VORN_DECLARE_EXCEPTION(EListError, Exception);
VORN_DECLARE_EXCEPTION(EStringListError, EListError);
VORN_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VORN_DECLARE_EXCEPTION(EArgumentException, Exception);
// An index or count outside the allowed range of a list ("Argument out of range").
VORN_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
VORN_DECLARE_EXCEPTION(EInOutError, Exception);
VORN_DECLARE_EXCEPTION(EFOpenError, Exception);
VORN_DECLARE_EXCEPTION(EFCreateError, Exception);

// The silent abort: ends an operation without an error report and carries no stack trace.
class EAbort : public Exception {
public:
    EAbort() : Exception(L"Operation aborted") {}
    using Exception::Exception;
    std::wstring ClassName() const override { return L"EAbort"; }
    std::wstring StackTrace() const override { return {}; }
};

// An operating-system error: the error code and the system's message for it.
class EOSError : public Exception {
public:
    EOSError(std::uint32_t AErrorCode, std::wstring AMessage) : Exception(std::move(AMessage)), FErrorCode(AErrorCode) {}
    std::wstring ClassName() const override { return L"EOSError"; }
    std::uint32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    std::uint32_t FErrorCode;
};

// The system's message text for an error code (FormatMessageW on Windows, strerror on POSIX), without a final line break.
std::wstring SysErrorMessage(std::uint32_t AErrorCode);
// The calling thread's last error (GetLastError on Windows, errno on POSIX).
std::uint32_t GetLastOSError();
// Throws EOSError for the code: "System Error.  Code: %d.\r\n%s" with the system's message.
[[noreturn]] void RaiseLastOSError(std::uint32_t AErrorCode);
[[noreturn]] void RaiseLastOSError();

// Message and class name of any caught exception (the framework's or the standard library's).
std::wstring ExceptionMessage(const std::exception& E);
std::wstring ExceptionClassName(const std::exception& E);
// Stack trace recorded when E was thrown, or empty text.
std::wstring ExceptionStackTrace(const std::exception& E);

// ---------------------------------------------------------------------------------------------------------------
// Text conversions

std::string WideToUtf8(std::wstring_view S);
std::wstring Utf8ToWide(std::string_view S);  // invalid sequences become U+FFFD
// Utf8ToWide appending to an existing text.
void AppendWideText(std::wstring& AOut, std::string_view AUtf8);
// AUtf8 decoded into AOut, which has room for AUtf8.size() wide characters (never more are written; invalid
// sequences become U+FFFD as in Utf8ToWide): the end of what was written.
wchar_t* DecodeUtf8(wchar_t* AOut, std::string_view AUtf8);
// The number of UTF-8 bytes of S, and S written as UTF-8 to AOut (which has room for them): the end of what was
// written.
std::size_t Utf8Length(std::wstring_view S);
char* EncodeUtf8(char* AOut, std::wstring_view S);
std::u16string WideToUtf16(std::wstring_view S);
std::wstring Utf16ToWide(std::u16string_view S);
std::wstring AnsiToWide(const std::string& S);  // the system's ANSI code page
std::string WideToAnsi(const std::wstring& S);  // characters the code page lacks become '?'

// ---------------------------------------------------------------------------------------------------------------
// Format: the Delphi format routine. Specifiers: "%" [index ":"] ["-"] [width] ["." precision] type,
// where index, width and precision may be "*" (taken from the arguments) and type is one of d u e f g n m p s x.

class TVarRec {
public:
    enum class Kind { Integer, Int64, UInt64, Float, String, Char, Pointer };
    TVarRec(int V) : FKind(Kind::Integer), FInt(V) {}
    TVarRec(long V) : FKind(sizeof(long) == 4 ? Kind::Integer : Kind::Int64), FInt(V) {}
    TVarRec(long long V) : FKind(Kind::Int64), FInt(V) {}
    TVarRec(unsigned V) : FKind(Kind::Int64), FInt(static_cast<long long>(V)) {}
    TVarRec(unsigned long V) : FKind(Kind::UInt64), FInt(static_cast<long long>(V)) {}
    TVarRec(unsigned long long V) : FKind(Kind::UInt64), FInt(static_cast<long long>(V)) {}
    TVarRec(short V) : FKind(Kind::Integer), FInt(V) {}
    TVarRec(unsigned short V) : FKind(Kind::Integer), FInt(V) {}
    TVarRec(double V) : FKind(Kind::Float), FFloat(V) {}
    TVarRec(float V) : FKind(Kind::Float), FFloat(V) {}
    TVarRec(long double V) : FKind(Kind::Float), FFloat(static_cast<double>(V)) {}
    TVarRec(const wchar_t* V) : FKind(Kind::String), FString(V ? V : L"") {}
    TVarRec(std::wstring V) : FKind(Kind::String), FString(std::move(V)) {}
    TVarRec(std::wstring_view V) : FKind(Kind::String), FString(V) {}
    TVarRec(wchar_t V) : FKind(Kind::Char), FString(1, V) {}
    TVarRec(const void* V) : FKind(Kind::Pointer), FPointer(V) {}
    TVarRec(bool) = delete;  // Delphi's Format has no Boolean conversion

    Kind GetKind() const { return FKind; }
    long long AsInt() const { return FInt; }
    double AsFloat() const { return FFloat; }
    const std::wstring& AsString() const { return FString; }
    const void* AsPointer() const { return FPointer; }

private:
    Kind FKind;
    long long FInt = 0;
    double FFloat = 0;
    std::wstring FString;
    const void* FPointer = nullptr;
};
using TVarRecs = std::vector<TVarRec>;

// Throws EConvertError for a specifier that does not match its argument or has none.
std::wstring Format(std::wstring_view AFormat, const TVarRecs& AArgs);
inline std::wstring Format(std::wstring_view AFormat, std::initializer_list<TVarRec> AArgs) {
    return Format(AFormat, TVarRecs(AArgs));
}

// The number in a picture such as "#.##", "0.00" or "#,##0.00" ("#" optional digit, "0" forced digit, "." the decimal
// separator, "," grouping), rounded half away from zero, using the given decimal and thousand separators.
std::wstring FormatFloat(std::wstring_view APicture, double AValue, wchar_t ADecimalSeparator = L'.',
                         wchar_t AThousandSeparator = L',');

// ---------------------------------------------------------------------------------------------------------------
// String helpers

std::wstring Trim(std::wstring_view S);       // removes leading and trailing characters up to U+0020
std::wstring TrimLeft(std::wstring_view S);
std::wstring TrimRight(std::wstring_view S);
std::wstring UpperCase(std::wstring_view S);  // ASCII letters only
std::wstring LowerCase(std::wstring_view S);
bool SameText(std::wstring_view A, std::wstring_view B);  // ASCII case-insensitive
int CompareText(std::wstring_view A, std::wstring_view B);
std::wstring StringReplaceAll(std::wstring_view S, std::wstring_view AOld, std::wstring_view ANew);
std::wstring IntToStr(long long V);
std::wstring IntToHex(unsigned long long V, int ADigits);
// Delphi StrToInt: optional sign, decimal or "$"/"0x" hexadecimal, surrounding blanks allowed; EConvertError otherwise.
int StrToInt(std::wstring_view S);
int StrToIntDef(std::wstring_view S, int ADefault);
bool TryStrToInt(std::wstring_view S, int& AValue);
bool TryStrToInt64(std::wstring_view S, long long& AValue);
std::wstring BoolToStr(bool B);  // "True" / "False"
// "True" and "False" in any letter case, or a number (zero is False, any other number True); False for anything
// else. StrToBoolDef answers ADefault for a text that is neither.
bool TryStrToBool(std::wstring_view S, bool& AValue);
bool StrToBoolDef(std::wstring_view S, bool ADefault);

// ---------------------------------------------------------------------------------------------------------------
// File names, split at the platform's path delimiters ('\\', '/' and the drive colon on Windows; '/' elsewhere)

// Up to and including the last delimiter ("C:\\logs\\a.log" -> "C:\\logs\\"); empty without one.
std::wstring ExtractFilePath(std::wstring_view AName);
// The same without that delimiter, except at a root, which keeps it ("C:\\a.log" -> "C:\\", "/a.log" -> "/").
std::wstring ExtractFileDir(std::wstring_view AName);
// After the last delimiter.
std::wstring ExtractFileName(std::wstring_view AName);
// The name with its extension (from the last full stop of the file part) replaced by AExt, or AExt appended.
std::wstring ChangeFileExt(std::wstring_view AName, std::wstring_view AExt);

// ---------------------------------------------------------------------------------------------------------------
// TDateTime: days since 30 December 1899 as the whole part, the time of day as the fraction, local time.

using TDateTime = double;
constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
constexpr double UnixDateDelta = 25569.0;  // TDateTime of 1 January 1970

bool IsLeapYear(int AYear);
int DaysInAMonth(int AYear, int AMonth);
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime& AResult);
bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond, TDateTime& AResult);
TDateTime EncodeDate(int AYear, int AMonth, int ADay);  // EConvertError for an invalid date
TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond);
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMilliSecond);
void DecodeDate(TDateTime AValue, int& AYear, int& AMonth, int& ADay);
void DecodeTime(TDateTime AValue, int& AHour, int& AMinute, int& ASecond, int& AMilliSecond);
void DecodeDateTime(TDateTime AValue, int& AYear, int& AMonth, int& ADay, int& AHour, int& AMinute, int& ASecond,
                    int& AMilliSecond);
int DayOfWeek(TDateTime AValue);  // 1 = Sunday .. 7 = Saturday
// Whether a value is a moment of the calendar the date texts can show: from 1 January 0001 to the last millisecond
// of 31 December 9999 (not NaN, not infinite).
bool IsInDateTimeRange(TDateTime AValue);
TDateTime DateOf(TDateTime AValue);
// The moment AMilliSeconds later (earlier when negative), counted on a straight line across 30 December 1899,
// where the values' fraction turns from counting forwards to counting from the negative day.
TDateTime IncMilliSecond(TDateTime AValue, long long AMilliSeconds);
TDateTime TimeOf(TDateTime AValue);
TDateTime Now();
TDateTime Date();
// Whole units between two moments (absolute), as Delphi's DateUtils compute them.
long long MilliSecondsBetween(TDateTime A, TDateTime B);
long long SecondsBetween(TDateTime A, TDateTime B);
long long MinutesBetween(TDateTime A, TDateTime B);
long long HoursBetween(TDateTime A, TDateTime B);
long long DaysBetween(TDateTime A, TDateTime B);
// Seconds since the Unix epoch and back (the value read as UTC).
long long DateTimeToUnix(TDateTime AValue);
TDateTime UnixToDateTime(long long ASeconds);

// The user's locale, read once.
const TFormatSettings& FormatSettings();
// Fixed settings for machine-readable texts: "." decimals, ":" times, "-" dates, English names.
TFormatSettings InvariantFormatSettings();

// Delphi FormatDateTime: yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz am/pm a/p ampm, "/" (date separator),
// ":" (time separator), "c" (short date and long time), "ddddd" (short date), "tt" (long time), quoted literals.
// "m" after "h" or "hh" is minutes.
std::wstring FormatDateTime(std::wstring_view AFormat, TDateTime AValue, const TFormatSettings& ASettings);
std::wstring FormatDateTime(std::wstring_view AFormat, TDateTime AValue);
std::wstring DateToStr(TDateTime AValue, const TFormatSettings& ASettings);
std::wstring TimeToStr(TDateTime AValue, const TFormatSettings& ASettings);
std::wstring DateTimeToStr(TDateTime AValue, const TFormatSettings& ASettings);
// Reads a date, time or date-time text by the settings' short date order and separators; EConvertError when unreadable.
TDateTime StrToDate(std::wstring_view S, const TFormatSettings& ASettings);
TDateTime StrToTime(std::wstring_view S, const TFormatSettings& ASettings);
TDateTime StrToDateTime(std::wstring_view S, const TFormatSettings& ASettings);
bool TryStrToDate(std::wstring_view S, TDateTime& AValue, const TFormatSettings& ASettings);
bool TryStrToTime(std::wstring_view S, TDateTime& AValue, const TFormatSettings& ASettings);
bool TryStrToDateTime(std::wstring_view S, TDateTime& AValue, const TFormatSettings& ASettings);

}  // namespace vorn
