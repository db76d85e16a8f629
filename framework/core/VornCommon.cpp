/*
 * Turns typed or stored text into values and back, and writes files so that a target is replaced
 * only by a complete one. The date parsers are layered: StringToDateTime calls StringToDate and
 * StringToTime, which each try several readings in a fixed order, and the Def variants turn a
 * raised Exception into a default. Dates are day numbers counted from 30 December 1899 with the
 * time as the fraction, and Combine is where a date and a time of day are joined. Relative input
 * such as "T+7" or "H-2" is resolved against the moment that ANow returns. TAtomicFileWriter needs
 * its calls in order: construct, Write as often as needed, then Commit, since destruction without
 * a Commit discards the work.
 */
#include "VornCommon.h"

#include "VornIso8601.h"
#include "VornClasses.h"
#include "VornPlatform.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <atomic>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vorn {

namespace fs = std::filesystem;

// Where wchar_t has two bytes the name goes to the path unchanged. Elsewhere it is converted to
// UTF-8 and passed as char8_t, which tells the path its encoding, so the result does not depend on
// the process locale.
fs::path ToPath(std::wstring_view S) {
    if constexpr (sizeof(wchar_t) == 2) {
        return fs::path(std::wstring(S));
    } else {
        const std::string u = WideToUtf8(S);
        return fs::path(std::u8string(u.begin(), u.end()));
    }
}

namespace {

// Divisor for times held as whole milliseconds. Integer arithmetic keeps slot boundaries and
// wrap-around exact where fractions of a day would not be.
constexpr long long MsPerDay = 86400000LL;
// Day numbers of the first and last supported dates, both inclusive. KeywordDate checks its result
// against them after adding an offset.
constexpr double FirstDay = -693593.0;   // 1 January 0001
constexpr double LastDay = 2958465.0;    // 31 December 9999

bool IsDigit(wchar_t C) { return C >= L'0' && C <= L'9'; }

// Empty text is not a number: callers rely on the False to reject input such as "T+" with nothing
// after the sign.
bool AllDigits(std::wstring_view S) {
    if (S.empty()) return false;
    for (wchar_t c : S)
        if (!IsDigit(c)) return false;
    return true;
}

// Does no checking of its own: the caller must have established that S holds digits only and at
// most nine of them, as 999999999 still fits an int. Empty text gives 0.
int DigitsValue(std::wstring_view S) {
    int v = 0;
    for (wchar_t c : S) v = v * 10 + (c - L'0');
    return v;
}

bool StartsWith(std::wstring_view S, std::wstring_view APrefix) { return S.substr(0, APrefix.size()) == APrefix; }

// A date plus a time of day, counting the time backwards from a date before 30 December 1899 as the value does.
TDateTime Combine(TDateTime ADate, TDateTime ATime) { return ADate < 0 ? ADate - ATime : ADate + ATime; }

// The remainder matters after rounding: a time within half a millisecond of midnight rounds to
// 86400000, which has to become 0 and not a 25th hour.
long long TimeOfDayMs(TDateTime AValue) { return std::llround(TimeOf(AValue) * MSecsPerDay) % MsPerDay; }

// Brings a sum or difference of times back into one day. The C++ remainder keeps the sign of AMs,
// hence the correction: -60000 becomes 86340000, which is 23:59.
TDateTime WrapTimeOfDay(long long AMs) {
    long long ms = AMs % MsPerDay;
    if (ms < 0) ms += MsPerDay;
    return static_cast<double>(ms) / MSecsPerDay;
}

// Both raisers quote the text they are given, so callers pass it as the user typed it and not the
// upper-cased or cleaned working copy.
[[noreturn]] void RaiseNotDate(std::wstring_view S) { throw EConvertError(L"'" + std::wstring(S) + L"' is not a valid date"); }
[[noreturn]] void RaiseNotTime(std::wstring_view S) { throw EConvertError(L"'" + std::wstring(S) + L"' is not a valid time"); }

// ----- ParseDateTime

const wchar_t* const EnglishMonths[12] = {L"JAN", L"FEB", L"MAR", L"APR", L"MAY", L"JUN",
                                           L"JUL", L"AUG", L"SEP", L"OCT", L"NOV", L"DEC"};
// Sunday comes first, so index + 1 equals the DayOfWeek number. KeywordDate calculates with that,
// and the order must not change.
const wchar_t* const EnglishDays[7] = {L"SUN", L"MON", L"TUE", L"WED", L"THU", L"FRI", L"SAT"};

// Index (0-based) of the name whose first three letters AName begins with, in English or in the user's locale; -1 if none.
int FindName(std::wstring_view AName, const wchar_t* const* AEnglish, const std::wstring* ALocal, int ACount) {
    // AName has to be in upper case already, because the English table is and the local names are
    // converted before comparing. Names shorter than three letters, given or local, never match.
    if (AName.size() < 3) return -1;
    const std::wstring_view head = AName.substr(0, 3);
    for (int k = 0; k < ACount; ++k) {
        if (head == AEnglish[k]) return k;
        const std::wstring local = UpperCase(ALocal[k]);
        if (local.size() >= 3 && head == std::wstring_view(local).substr(0, 3)) return k;
    }
    return -1;
}

// A cursor over the text that ParseDateTime moves along as it walks the mask. It holds a view, so
// the text must outlive the reader. FPos may run past the end, since Chars and Skip advance
// unconditionally; the reading methods therefore test it against the size before they look at a
// character.
class TMaskReader {
public:
    explicit TMaskReader(std::wstring_view AText) : FText(AText) {}

    // AWidth digits exactly, or one or two when AWidth is 0.
    int Number(int AWidth) {
        // The position moves only after success, so a failing call still quotes the text at the
        // place where the number was expected.
        const std::size_t start = FPos;
        std::size_t n = 0;
        const std::size_t limit = AWidth == 0 ? 2 : static_cast<std::size_t>(AWidth);
        while (n < limit && FPos + n < FText.size() && IsDigit(FText[FPos + n])) ++n;
        // A fixed width must be filled completely: with AWidth 2, "7/" is refused, while with
        // AWidth 0 it yields 7 and leaves the "/" unread.
        if (n == 0 || (AWidth != 0 && n != limit)) {
            const std::wstring_view bad = start < FText.size() ? FText.substr(start, limit) : std::wstring_view();
            throw EConvertError(L"'" + std::wstring(bad) + L"' is not a valid integer value");
        }
        FPos += n;
        return DigitsValue(FText.substr(start, n));
    }

    // Returns fewer characters than asked for, or none, when the text ends early. The position
    // still advances by ACount.
    std::wstring_view Chars(std::size_t ACount) {
        const std::wstring_view r = FPos < FText.size() ? FText.substr(FPos, ACount) : std::wstring_view();
        FPos += ACount;
        return r;
    }

    // Recognises A to Z only, which is why the text is converted to upper case before the reader
    // gets it.
    std::wstring_view Letters() {
        const std::size_t start = FPos;
        while (FPos < FText.size() && FText[FPos] >= L'A' && FText[FPos] <= L'Z') ++FPos;
        // The start is clamped because substr throws when its position lies beyond the end, which
        // earlier Chars or Skip calls can bring about.
        return FText.substr(start < FText.size() ? start : FText.size(), FPos - start);
    }

    // The AM or PM marker ("A", "AM", "P" or "PM"): true for PM.
    bool Marker() {
        if (FPos >= FText.size() || (FText[FPos] != L'A' && FText[FPos] != L'P'))
            throw EConvertError(L"'" + std::wstring(Chars(2)) + L"' is not a valid AM or PM marker");
        const bool pm = FText[FPos] == L'P';
        ++FPos;
        // The M is optional, so "P" and "PM" leave the reader after the whole marker.
        if (FPos < FText.size() && FText[FPos] == L'M') ++FPos;
        return pm;
    }

    // Passes over one character without comparing it with the mask, so a "/" in the mask also
    // accepts a "-" or "." in the text.
    void Skip() { ++FPos; }

private:
    std::wstring_view FText;
    std::size_t FPos = 0;
};

// ----- StringToDate

// Digits typed for a date: day, day and month, or day, month and year.
TDateTime DigitsDate(const std::wstring& S, const std::wstring& AOriginal, const TNowFunction& ANow) {
    // The current date supplies the parts that were not typed. S must consist of one to eight
    // digits, which StringToDate has checked.
    int cy, cm, cd;
    DecodeDate(ANow(), cy, cm, cd);
    const std::size_t n = S.size();
    const int day = DigitsValue(std::wstring_view(S).substr(0, 2));
    // Two digits at a time, day first: "15" is the 15th of the current month and "1503" is 15
    // March of the current year. A single digit left over is a month too, so "153" is also 15
    // March.
    const int month = n > 2 ? DigitsValue(std::wstring_view(S).substr(2, 2)) : cm;
    int year = cy;
    // Six digits carry a two-digit year, which goes through ExpandYear; eight carry the full year,
    // as in "15032024".
    if (n == 6) year = ExpandYear(DigitsValue(std::wstring_view(S).substr(4, 2)), ANow);
    if (n == 8) year = DigitsValue(std::wstring_view(S).substr(4, 4));
    TDateTime r = 0;
    // Impossible dates such as "3102" end here, as 31 February does not exist in any year.
    if (!TryEncodeDate(year, month, day, r)) RaiseNotDate(AOriginal);
    return r;
}

// Keyword dates; false when S does not begin with a keyword.
bool KeywordDate(const std::wstring& S, const std::wstring& AOriginal, const TNowFunction& ANow, TDateTime& AResult) {
    // The time of day is dropped first, so that results are whole dates and the offsets below
    // count full days.
    const TDateTime today = DateOf(ANow());
    int cy, cm, cd;
    DecodeDate(today, cy, cm, cd);
    // DayOfWeek counts from Sunday = 1. Monday, 2, gives 7 % 7 = 0 and Sunday gives 6, so the week
    // used by BOW and EOW runs from Monday to Sunday.
    const int mondayBased = (DayOfWeek(today) + 5) % 7;  // Monday 0 .. Sunday 6
    TDateTime base = 0;
    std::size_t length = 0;
    // The day names come before the single letters, or "TUE" and "THU" would be read as tomorrow.
    int dayName = -1;
    for (int k = 0; k < 7; ++k)
        if (StartsWith(S, EnglishDays[k])) dayName = k;
    // Has to be tested before the single letter T further down, which would otherwise take "TODAY"
    // as tomorrow.
    if (StartsWith(S, L"TODAY")) {
        base = today;
        length = 5;
    } else if (dayName >= 0) {
        // The next such weekday, today included. On a Wednesday (4), "FRI" has index 5: (5 + 1 - 4
        // + 7) % 7 = 2 days ahead, while "WED" gives 7 % 7 = 0. Adding 7 keeps the left side of
        // the remainder from going negative.
        base = today + (dayName + 1 - DayOfWeek(today) + 7) % 7;
        length = 3;
    } else if (StartsWith(S, L"BOM")) {
        base = EncodeDate(cy, cm, 1);
        length = 3;
    } else if (StartsWith(S, L"EOM")) {
        base = EncodeDate(cy, cm, DaysInAMonth(cy, cm));
        length = 3;
    } else if (StartsWith(S, L"BOW")) {
        base = today - mondayBased;
        length = 3;
    } else if (StartsWith(S, L"EOW")) {
        // Six days after the Monday, hence the Sunday of the current week, even when today is that
        // Sunday.
        base = today - mondayBased + 6;
        length = 3;
    } else if (StartsWith(S, L"BOY")) {
        base = EncodeDate(cy, 1, 1);
        length = 3;
    } else if (StartsWith(S, L"EOY")) {
        base = EncodeDate(cy, 12, 31);
        length = 3;
    } else if (StartsWith(S, L"Y")) {
        base = today - 1;
        length = 1;
    } else if (StartsWith(S, L"T")) {
        base = today + 1;
        length = 1;
    } else if (StartsWith(S, L"N")) {
        base = today;
        length = 1;
    } else {
        return false;
    }
    // The search starts behind the keyword. Without a sign the base date stands as it is; with
    // one, the days count from the base, so "T+7" is eight days from today and "EOM-1" the day
    // before the month's last.
    const std::size_t sign = S.find_first_of(L"+-", length);
    if (sign != std::wstring::npos) {
        const std::wstring number = Trim(std::wstring_view(S).substr(sign + 1));
        // Seven digits are more than the whole range of dates needs and keep DigitsValue well
        // inside an int. A larger number is an error instead of an overflow.
        if (!AllDigits(number) || number.size() > 7) RaiseNotDate(AOriginal);
        const int days = DigitsValue(number);
        base += S[sign] == L'+' ? days : -days;
    }
    // The offset can carry a valid base out of the supported years, so the check comes after it.
    if (base < FirstDay || base > LastDay) RaiseNotDate(AOriginal);
    AResult = base;
    return true;
}

// ----- StringToTime

const TSysCharSet& TimeJunk() {
    // Built once, on the first call. Codes 9, 10 and 13 are left out on purpose: tab and line
    // breaks must survive the removal, so that CollapseWhitespace can turn them into blanks and
    // keep the words apart.
    static const TSysCharSet set = [] {
        TSysCharSet s;
        for (int c = 0; c <= 8; ++c) s.set(static_cast<std::size_t>(c));
        s.set(11);
        s.set(12);
        for (int c = 14; c <= 31; ++c) s.set(static_cast<std::size_t>(c));
        for (int c = 127; c <= 255; ++c) s.set(static_cast<std::size_t>(c));
        return s;
    }();
    return set;
}

// Time shortcuts; false when S is none of them.
bool ShortcutTime(const std::wstring& S, const TNowFunction& ANow, TDateTime& AResult) {
    // Expects upper-case text. False means that the caller should go on with its other readings,
    // so nothing is raised here for malformed input.
    if (S.empty()) return false;
    const wchar_t key = S[0];
    if (key == L'T') {
        AResult = WrapTimeOfDay(TimeOfDayMs(ANow()));
        return true;
    }
    if (key == L'S' || key == L'M' || key == L'N' || key == L'H') {
        // M and N both mean minutes, S seconds and H hours, each as milliseconds.
        const long long unit = key == L'S' ? 1000LL : key == L'H' ? 3600000LL : 60000LL;
        long long delta = 0;
        const std::size_t sign = S.find_first_of(L"+-", 1);
        if (sign != std::wstring::npos) {
            const std::wstring number = Trim(std::wstring_view(S).substr(sign + 1));
            // Up to nine digits fit the int of DigitsValue. The product is formed in long long,
            // where even 999999999 hours in milliseconds fit.
            if (!AllDigits(number) || number.size() > 9) return false;
            delta = DigitsValue(number) * unit;
            if (S[sign] == L'-') delta = -delta;
        }
        // Only the time of day is kept: at 23:00 "H+2" gives 01:00, with no trace of the day
        // change. Without a sign the offset is 0 and the current time results.
        AResult = WrapTimeOfDay(TimeOfDayMs(ANow()) + delta);
        return true;
    }
    if (AllDigits(S) && S.size() <= 4) {
        // One or two digits are an hour alone; with three or four the last two are the minutes.
        // "14" is 14:00, "930" is 9:30 and "1430" is 14:30. TryEncodeTime decides whether the
        // numbers make a time.
        const std::size_t hourDigits = S.size() <= 2 ? S.size() : S.size() - 2;
        const int hour = DigitsValue(std::wstring_view(S).substr(0, hourDigits));
        const int minute = S.size() <= 2 ? 0 : DigitsValue(std::wstring_view(S).substr(hourDigits));
        return TryEncodeTime(hour, minute, 0, 0, AResult);
    }
    return false;
}

}  // namespace

// ----- Used by the log, the XML document and the exception dialog

// Trim(S).empty(), without making the trimmed text.
bool IsBlank(std::wstring_view S) {
    for (const wchar_t c : S)
        if (c > L' ') return false;
    return true;
}

std::wstring FormatDuration(TDateTime AStart, TDateTime AEnd) {
    // Each figure is the total over the whole span, reduced by the next larger unit: a span of 1
    // day, 2 hours and 3 minutes has 26 hours, 26 % 24 = 2, and 1563 minutes, 1563 % 60 = 3. The
    // days have no larger unit and are not reduced.
    return Format(L"%d days, %d hours, %d min, %d secs",
                  {DaysBetween(AStart, AEnd), HoursBetween(AStart, AEnd) % 24, MinutesBetween(AStart, AEnd) % 60,
                   SecondsBetween(AStart, AEnd) % 60});
}

std::wstring EscapeXML(std::wstring_view S) {
    // The escaped text arrives in successive pieces that are joined here. The reserved size covers
    // text with nothing to escape; entities make the string grow.
    std::wstring r;
    r.reserve(S.size());
    EscapeXMLPieces(S, [&r](std::wstring_view APiece) { r.append(APiece); });
    return r;
}

namespace {

// APos must not exceed the size of S, since the subtraction is unsigned. APos equal to the size is
// fine and matches no non-empty pattern.
bool StartsAt(std::wstring_view S, std::size_t APos, std::wstring_view APattern) {
    return S.size() - APos >= APattern.size() && S.compare(APos, APattern.size(), APattern) == 0;
}

// The numeric and blank entities that the "&" of an "&amp;" still forms with the text after it, since the
// replacement of "&amp;" comes before theirs.
wchar_t CharacterAfterAmpersand(std::wstring_view S, std::size_t APos, std::size_t& ALength) {
    // APos is the place just behind the "&amp;". ALength tells the caller how much more to
    // consume, 0 meaning that the ampersand stands for itself.
    static constexpr struct {
        std::wstring_view Tail;
        wchar_t Char;
    } tails[] = {{L"#10;", L'\n'}, {L"#13;", L'\r'}, {L"#xA;", L'\n'}, {L"#xD;", L'\r'}, {L"nbsp;", L' '}};
    for (const auto& t : tails)
        if (StartsAt(S, APos, t.Tail)) {
            ALength = t.Tail.size();
            return t.Char;
        }
    ALength = 0;
    return 0;
}

}  // namespace

std::wstring UnescapeXML(std::wstring_view S) {
    // One pass with the result of the twelve replacements done one after the other, each over the whole text, in
    // the order of the table: "&lt;" "&gt;" "&apos;" "&quot;" "&amp;" "&#10;" "&#13;" "&#xA;" "&#xD;" "#0010"
    // "#0013" "&nbsp;". No two sequences can overlap, and only the "&" that "&amp;" leaves can start a later one.
    static constexpr struct {
        std::wstring_view Sequence;
        wchar_t Char;
    } entities[] = {{L"&lt;", L'<'},   {L"&gt;", L'>'},   {L"&apos;", L'\''}, {L"&quot;", L'"'}, {L"&amp;", L'&'},
                    {L"&#10;", L'\n'}, {L"&#13;", L'\r'}, {L"&#xA;", L'\n'},  {L"&#xD;", L'\r'}, {L"&nbsp;", L' '}};
    // Every sequence begins with "&" or "#", so text without either is returned without the
    // character-by-character pass.
    if (S.find_first_of(L"&#") == std::wstring_view::npos) return std::wstring(S);
    std::wstring r;
    r.reserve(S.size());
    std::size_t i = 0;
    while (i < S.size()) {
        const wchar_t c = S[i];
        if (c == L'&') {
            bool matched = false;
            for (const auto& e : entities) {
                if (!StartsAt(S, i, e.Sequence)) continue;
                i += e.Sequence.size();
                std::size_t tail = 0;
                // "&amp;#10;" becomes one line feed, as the ampersand completes "&#10;", which is
                // replaced later in the order. "&amp;lt;" stops at "&lt;", because that
                // replacement has already had its turn.
                const wchar_t after = e.Char == L'&' ? CharacterAfterAmpersand(S, i, tail) : 0;
                r.push_back(tail ? after : e.Char);
                i += tail;
                matched = true;
                break;
            }
            if (matched) continue;
        } else if (c == L'#' && StartsAt(S, i, L"#001") && i + 4 < S.size() && (S[i + 4] == L'0' || S[i + 4] == L'3')) {
            // The fifth character tells "#0010" from "#0013". These forms have no "&" and no ";",
            // so exactly five characters are consumed.
            r.push_back(S[i + 4] == L'0' ? L'\n' : L'\r');
            i += 5;
            continue;
        }
        // An "&" or "#" that starts no known sequence is ordinary text and is copied unchanged.
        r.push_back(c);
        ++i;
    }
    return r;
}

// Committed decides what the destructor does: while it is False, Temp is unfinished work to be
// deleted.
struct TAtomicFileWriter::TState {
    std::wstring Target;
    std::wstring Temp;
    std::ofstream File;
    bool Committed = false;
};

TAtomicFileWriter::TAtomicFileWriter(const std::wstring& AFileName) : FState(std::make_unique<TState>()) {
    static std::atomic<unsigned> counter{0};
    FState->Target = AFileName;
    std::error_code ec;
    do {
        // The temporary name extends the target's, which puts both in the same directory, so that
        // Commit only has to rename. The thread number and the shared atomic counter keep writers
        // of one process apart, and the loop passes over names that already exist on disk.
        FState->Temp = AFileName + L".~" + IntToHex(platform::CurrentThreadId(), 1) + L"-" + IntToStr(++counter) + L".tmp";
    } while (fs::exists(ToPath(FState->Temp), ec));
    // Cleared so that an old error is not reported as the reason for this one. If the failed open
    // leaves it at 0, EIO is used, as code 0 would read as success.
    errno = 0;
    FState->File.open(ToPath(FState->Temp), std::ios::binary | std::ios::trunc);
    if (!FState->File.is_open()) {
        const int error = errno;
        throw EFCreateError(Format(L"Cannot create file \"%s\". %s",
                                   {AFileName, Utf8ToWide(std::error_code(error ? error : EIO, std::generic_category()).message())}));
    }
}

TAtomicFileWriter::~TAtomicFileWriter() {
    // After a Commit the temporary name no longer belongs to this object, so nothing may be
    // removed.
    if (FState->Committed) return;
    // Closed before the removal, because Windows does not delete a file that is still open this
    // way. The error_code overload keeps a failed removal from throwing out of the destructor.
    FState->File.close();
    std::error_code ec;
    fs::remove(ToPath(FState->Temp), ec);
}

void TAtomicFileWriter::Write(std::string_view ABytes) {
    FState->File.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
    // The stream buffers, so a full disk may show up only when Commit closes the file. Once
    // failed, the stream stays failed and later calls raise as well.
    if (!FState->File) throw EWriteError(L"Stream write error");
}

void TAtomicFileWriter::Commit() {
    // Closing flushes the buffered bytes and must come before the rename, or an incomplete file
    // could take the target's place. Call Commit once: closing a stream that is already closed
    // counts as a failure and raises EWriteError.
    FState->File.close();
    if (FState->File.fail()) throw EWriteError(L"Stream write error");
    std::error_code ec;
    // The rename replaces an existing target. Until it succeeds the old target is untouched, and
    // an exception leaves Committed False, so the destructor clears the temporary file away.
    fs::rename(ToPath(FState->Temp), ToPath(FState->Target), ec);
    if (ec) throw EFCreateError(Format(L"Cannot create file \"%s\". %s", {FState->Target, Utf8ToWide(ec.message())}));
    FState->Committed = true;
}

// If Write or Commit raises, the writer's destructor removes the temporary file while the
// exception passes through.
void SaveFileAtomically(const std::wstring& AFileName, std::string_view ABytes) {
    TAtomicFileWriter writer(AFileName);
    writer.Write(ABytes);
    writer.Commit();
}

bool CanCreateFile(std::wstring_view AFileName) {
    if (IsBlank(AFileName)) return false;
    try {
        const fs::path path = ToPath(AFileName);
        std::error_code ec;
        // An existing file answers True without being opened, since the trial below would truncate
        // it.
        if (fs::exists(path, ec) && !fs::is_directory(path, ec)) return true;
        bool created = false;
        {
            // The inner block closes the trial file before it is removed again. The trial leaves
            // nothing behind when it succeeds.
            std::ofstream file(path, std::ios::out | std::ios::trunc);
            created = file.is_open();
        }
        if (fs::exists(path, ec) && !fs::is_directory(path, ec)) fs::remove(path, ec);
        return created;
    } catch (const std::exception&) {
        // Reached when the name cannot be turned into a path; such a name cannot be created
        // either.
        return false;
    }
}

int Percentage(int AValue, int ATotal) {
    if (ATotal <= 0) return 0;
    // Multiplying first keeps exact halves exact (1 of 40 is 2.5, not 2.5000000000000004).
    const double r = std::nearbyint(static_cast<double>(AValue) * 100.0 / ATotal);
    // Compared as doubles before the conversion, because casting a double outside the int range is
    // undefined. A large value over a small total reaches this.
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    // In the default rounding mode nearbyint takes halves to the even number: 1 of 40 is 2.5 and
    // gives 2, 3 of 40 is 7.5 and gives 8.
    return static_cast<int>(r);
}

bool FileExists(std::wstring_view AFileName) noexcept {
    try {
        std::error_code ec;
        // True for regular files only; a directory of that name gives False. An error while asking
        // also counts as False.
        return !AFileName.empty() && fs::is_regular_file(ToPath(AFileName), ec);
    } catch (...) {
        return false;  // a name that is not even a path names no file
    }
}

// With ACreate False this only tells whether the directory exists. With True, missing parent
// directories are created too, and a failure raises EInOutError.
bool EnsureDirectory(std::wstring_view ADirectory, bool ACreate) {
    const fs::path path = ToPath(ADirectory);
    std::error_code ec;
    if (ACreate && !fs::is_directory(path, ec)) {
        ec.clear();
        fs::create_directories(path, ec);
        // An error is ignored if the directory is there after all, for instance because another
        // process created it in the meantime.
        if (ec && !fs::is_directory(path))
            throw EInOutError(L"Unable to create directory \"" + std::wstring(ADirectory) + L"\": " + AnsiToWide(ec.message()));
    }
    return fs::is_directory(path, ec);
}

// ----- Text clean-up

std::wstring ZeroPadInt(int AValue, int ADigits) { return Format(L"%.*d", {ADigits, AValue}); }

// Tabs and line breaks become blanks only where their flag asks for it, and this happens before
// runs are shortened: a CR LF turns into two blanks and then into one. Those left alone are not
// blanks and interrupt a run.
std::wstring CollapseWhitespace(std::wstring_view S, bool ATabs, bool ALineBreaks) {
    std::wstring s = Trim(S);
    if (ATabs) s = StringReplaceAll(s, L"\t", L" ");
    if (ALineBreaks) {
        s = StringReplaceAll(s, L"\n", L" ");
        s = StringReplaceAll(s, L"\r", L" ");
    }
    std::wstring r;
    r.reserve(s.size());
    for (wchar_t c : s) {
        if (c == L' ' && !r.empty() && r.back() == L' ') continue;
        r.push_back(c);
    }
    return r;
}

std::wstring RemoveCharacters(std::wstring_view S, const TSysCharSet& ASet) {
    // Text of blanks and control characters alone gives an empty result, whatever the set
    // contains.
    if (IsBlank(S)) return {};
    std::wstring r;
    r.reserve(S.size());
    for (wchar_t c : S) {
        const auto code = static_cast<std::uint32_t>(c);
        // The set covers codes 0 to 255, so the range is checked before it is asked. Characters
        // above that are kept.
        if (code <= 255 && ASet.test(code)) continue;
        r.push_back(c);
    }
    return r;
}

std::wstring CleanString(std::wstring_view S, bool ATabs, bool ALineBreaks, const TSysCharSet& ASet) {
    // Removal comes first, since it can bring blanks together: in "a", blank, a removed character,
    // blank, "b" the two blanks then collapse to one.
    return CollapseWhitespace(RemoveCharacters(S, ASet), ATabs, ALineBreaks);
}

std::wstring CollapseWhitespaceWithNoBreakSpaces(std::wstring_view S, bool ATabs, bool ALineBreaks) {
    std::wstring s = Trim(S);
    // Converted before the collapsing, so that no-break spaces join runs of ordinary blanks. Those
    // at the ends are trimmed by the Trim calls that follow.
    for (wchar_t& c : s)
        if (c == 0xA0) c = L' ';
    return Trim(CollapseWhitespace(s, ATabs, ALineBreaks));
}

std::wstring CleanStringWithNoBreakSpaces(std::wstring_view S, bool ATabs, bool ALineBreaks, const TSysCharSet& ASet) {
    // A set that contains code 160 deletes the no-break spaces before they can become blanks,
    // which joins the words on either side.
    return CollapseWhitespaceWithNoBreakSpaces(RemoveCharacters(S, ASet), ATabs, ALineBreaks);
}

TSysCharSet MakeCharSet(std::initializer_list<unsigned> ACodes) {
    TSysCharSet result;
    for (const unsigned c : ACodes)
        if (c < 256) result.set(c);
    return result;
}

TSysCharSet MakeCharRange(unsigned AFirst, unsigned ALast) {
    TSysCharSet result;
    // The bound of 256 also ends the loop for a very large ALast. If AFirst is greater than ALast,
    // the set stays empty.
    for (unsigned c = AFirst; c <= ALast && c < 256; ++c) result.set(c);
    return result;
}

// ----- Numbers

TDateTime RoundTimeToInterval(int AMode, int AInterval, TDateTime ATime) {
    // AMode 0 rounds to the nearest slot, 1 goes to the following slot and 2 to the start of the
    // current one. AInterval is in minutes. Arguments out of range return the time unchanged.
    if (AMode < 0 || AMode > 2 || AInterval <= 0 || !std::isfinite(ATime) || std::fabs(ATime) > LastDay + 1) return ATime;
    // Whole milliseconds of the day, so that a time on a slot boundary (10:20 is 620/1440 of a day, not exact in
    // binary) stays on it.
    const TDateTime date = DateOf(ATime);
    const long long ms = TimeOfDayMs(ATime);
    const long long slot = AInterval * 60000LL;
    long long index = ms / slot;
    const long long rest = ms % slot;
    if (AMode == 0) {
        // An exact half goes to the even slot. With 10 minutes, 10:25 is slot 62 with half a slot
        // over and stays at 10:20, while 10:35 is slot 63 and moves to 10:40.
        if (2 * rest > slot || (2 * rest == slot && (index & 1) != 0)) ++index;
    } else if (AMode == 1) {
        ++index;
    }
    // The slot may be the end of the day: 23:58 with 10 minutes gives slot 144, a full day, which
    // carries a date from 0 upwards into the next day.
    return Combine(date, static_cast<double>(index * slot) / MSecsPerDay);
}

double RoundCurrency(double AValue) {
    // Beyond this size a double holds no cents any more.
    if (!std::isfinite(AValue) || std::fabs(AValue) >= 9.0e13) return AValue;
    // First to the four decimals of a currency value (as a currency variable would hold it: 2.675 is 2.6750 there,
    // though the double is a hair below), then to cents with halves away from zero.
    const long long units = std::llrint(AValue * 10000.0);
    // Working on the magnitude makes halves go away from zero on both sides, since integer
    // division truncates.
    const long long magnitude = units < 0 ? -units : units;
    // 2.675 has 26750 units: 26800 / 100 = 268, so 2.68. The two stages also show in 2.67496,
    // which is 26750 units after the first and therefore 2.68 as well.
    const long long cents = (magnitude + 50) / 100;
    return static_cast<double>(units < 0 ? -cents : cents) / 100.0;
}

int BoolToInt(bool B) { return B ? 1 : 0; }

// Only 1 is True; other non-zero values, -1 included, are False.
bool IntToBool(int I) { return I == 1; }

std::wstring DateTimeToStrDef(TDateTime AValue, std::wstring_view ADefault, const TFormatSettings& ASettings) {
    // A value of exactly 0 stands for "no date" and gives the default. A time without a date, such
    // as 0.5, is not 0 and is formatted.
    return AValue == 0 ? std::wstring(ADefault) : DateTimeToStr(AValue, ASettings);
}

std::wstring DateToStrDef(TDateTime AValue, std::wstring_view ADefault, const TFormatSettings& ASettings) {
    return AValue == 0 ? std::wstring(ADefault) : DateToStr(AValue, ASettings);
}

// ----- Date and time parsers

TDateTime ParseDateTime(std::wstring_view AFormat, std::wstring_view S) {
    // Mask and text are both put in upper case, so the letter case of format letters, month names
    // and markers makes no difference.
    const std::wstring mask = UpperCase(AFormat);
    const std::wstring text = UpperCase(S);
    const TFormatSettings& locale = FormatSettings();
    TMaskReader reader(text);
    // Parts that the mask does not mention keep these values: 1 January of year 1 at midnight.
    int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, msec = 0;
    bool am = false, pm = false;
    std::size_t i = 0;
    // Consumes the run of one letter at the mask position and returns its length, which selects
    // the form of the field.
    auto run = [&](wchar_t ALetter) {
        std::size_t n = 0;
        while (i + n < mask.size() && mask[i + n] == ALetter) ++n;
        i += n;
        return n;
    };
    auto isAt = [&](std::wstring_view AToken) { return std::wstring_view(mask).substr(i, AToken.size()) == AToken; };
    while (i < mask.size()) {
        switch (mask[i]) {
            case L'D': {
                const std::size_t n = run(L'D');
                if (n <= 2) {
                    // One letter accepts one or two digits, two letters demand exactly two.
                    day = reader.Number(n == 1 ? 0 : 2);
                } else if (n == 3) {
                    // The short day name is passed over unchecked, whereas the long one below must
                    // be a known name. Neither influences the date.
                    reader.Chars(3);
                } else {
                    const std::wstring_view name = reader.Letters();
                    if (FindName(name, EnglishDays, locale.ShortDayNames, 7) < 0)
                        throw EConvertError(L"'" + std::wstring(name) + L"' is not a valid day name");
                }
                break;
            }
            case L'M': {
                const std::size_t n = run(L'M');
                if (n <= 2) {
                    month = reader.Number(n == 1 ? 0 : 2);
                } else {
                    const std::wstring_view name = n == 3 ? reader.Chars(3) : reader.Letters();
                    const int k = FindName(name, EnglishMonths, locale.ShortMonthNames, 12);
                    if (k < 0) throw EConvertError(L"'" + std::wstring(name) + L"' is not a valid month name");
                    month = k + 1;
                }
                break;
            }
            case L'Y': {
                const std::size_t n = run(L'Y');
                // Up to two letters read a two-digit year and place it in the window around the
                // current year. Longer runs read exactly four digits.
                year = n <= 2 ? ExpandYear(reader.Number(n == 1 ? 0 : 2)) : reader.Number(4);
                break;
            }
            case L'H':
                hour = reader.Number(run(L'H') == 1 ? 0 : 2);
                break;
            case L'N':
                minute = reader.Number(run(L'N') == 1 ? 0 : 2);
                break;
            case L'S':
                second = reader.Number(run(L'S') == 1 ? 0 : 2);
                break;
            case L'Z':
                run(L'Z');
                // Three digits are required however many Z the mask has.
                msec = reader.Number(3);
                break;
            case L'A': {
                std::size_t length = 1;
                // Longer tokens come first. If "AM" were tried before "AMPM", the rest of the
                // token would stay in the mask and its M would be read as a month.
                for (const wchar_t* token : {L"AM/PM", L"AMPM", L"AMP", L"AM", L"AP"}) {
                    if (isAt(token)) {
                        length = std::wstring_view(token).size();
                        break;
                    }
                }
                i += length;
                (reader.Marker() ? pm : am) = true;
                break;
            }
            case L'P':
                // A P on its own in the mask consumes nothing from the text.
                ++i;
                break;
            default:
                ++i;
                // Other mask characters are separators: they match by position, not by value.
                reader.Skip();
                break;
        }
    }
    // An hour of 24 and a minute or second of 60 become 0 without a carry into the next unit or
    // the date. Larger numbers raise.
    if (hour == 24)
        hour = 0;
    else if (hour > 24)
        throw EInvalidOperation(L"Hours cannot be larger than 24");
    if (minute == 60)
        minute = 0;
    else if (minute > 60)
        throw EInvalidOperation(L"Minutes cannot be larger than 60");
    if (second == 60)
        second = 0;
    else if (second > 60)
        throw EInvalidOperation(L"Seconds cannot be larger than 60");
    // 12 PM is noon and 12 AM midnight.
    if (pm && hour < 12) hour += 12;
    if (am && hour == 12) hour = 0;
    TDateTime date = 0, time = 0;
    // Fields that were readable but make no real date or time, such as 31 February, give 0 instead
    // of an exception.
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time)) return 0;
    return Combine(date, time);
}

int ExpandYear(int AYear, const TNowFunction& ANow) {
    if (AYear < 0 || AYear > 99) return AYear;
    int y, m, d;
    DecodeDate(ANow(), y, m, d);
    // The window of a hundred years from 50 before the current year to 49 after it.
    int r = y / 100 * 100 + AYear;
    // In 2024 the limits are 1974 and 2073: 73 gives 2073, and 74 gives 2074, which is moved to
    // 1974. The other branch serves late years of a century: in 2060, 05 gives 2005 and becomes
    // 2105.
    if (r >= y + 50)
        r -= 100;
    else if (r < y - 50)
        r += 100;
    return r;
}

TDateTime StringToDate(std::wstring_view S, const TNowFunction& ANow) {
    const std::wstring original = Trim(S);
    const TFormatSettings& locale = FormatSettings();
    // Empty text and the formatted zero date both mean "no date", so a value written by DateToStr
    // reads back as 0.
    if (original.empty() || original == DateToStr(0, locale)) return 0;
    TDateTime r = 0;
    // ISO 8601 is tried on the text as typed, before separators are replaced, and takes precedence
    // over the readings below.
    if (TryDateFromIso8601(original, r)) return r;
    // Dots become slashes, so "1.3.2024" and "1/3/2024" are read alike.
    const std::wstring s = UpperCase(StringReplaceAll(StringReplaceAll(original, L".", L"/"), L"%", L""));
    // More than eight digits are no digit date and go on to the later readings, which keeps
    // DigitsValue within its range.
    if (AllDigits(s) && s.size() <= 8) return DigitsDate(s, original, ANow);
    if (KeywordDate(s, original, ANow, r)) return r;
    return StrToDate(s, locale);
}

TDateTime StringToDateDef(std::wstring_view S, TDateTime ADefault, const TNowFunction& ANow) {
    try {
        return StringToDate(S, ANow);
    } catch (const Exception&) {
        // Only the framework's Exception is caught; other exceptions pass through to the caller.
        return ADefault;
    }
}

TDateTime StringToTime(std::wstring_view S, bool ARound, int AInterval, const TNowFunction& ANow) {
    const std::wstring s = Trim(StringReplaceAll(CleanString(S, true, true, TimeJunk()), L"%", L""));
    // Midnight written as the end of the day is settled here, ahead of the parsers, and becomes
    // the start of a day.
    if (s == L"24:00" || s == L"24:00:00") return 0;
    TDateTime r = 0;
    // The readings run in this order and stop at the first success: shortcut, the user's locale,
    // ISO 8601 time. Only the shortcuts get upper-cased text.
    if (!ShortcutTime(UpperCase(s), ANow, r) && !TryStrToTime(s, r, FormatSettings()) && !TryTimeFromIso8601(s, r)) {
        if (s.find(L'T') == std::wstring::npos || !TryDateTimeFromIso8601(s, r)) RaiseNotTime(S);
        // A full ISO date and time is accepted as well, but its date is dropped.
        r = TimeOf(r);
    }
    if (ARound) r = TimeOf(RoundTimeToInterval(0, AInterval, r));  // 23:58 rounds to midnight, not to 24:00
    return r;
}

TDateTime StringToTimeDef(std::wstring_view S, TDateTime ADefault, const TNowFunction& ANow) {
    try {
        // The interval of 10 has no effect here, as rounding is switched off.
        return StringToTime(S, false, 10, ANow);
    } catch (const Exception&) {
        return ADefault;
    }
}

TDateTime StringToDateTime(std::wstring_view S, TDateTime ADefault, const TNowFunction& ANow) {
    const std::wstring s = Trim(S);
    if (s.empty()) return ADefault;
    TDateTime r = 0;
    // The T must be present before the ISO parser is asked, so a plain date is left to the
    // readings below. Words such as "TODAY" contain a T too; if the parser refuses them they
    // simply go on.
    if (s.find(L'T') != std::wstring::npos && TryDateTimeFromIso8601(s, r)) return r;
    auto tryDate = [&](std::wstring_view AText, TDateTime& AValue) {
        try {
            AValue = StringToDate(AText, ANow);
            return true;
        } catch (const Exception&) {
            return false;
        }
    };
    auto tryTime = [&](std::wstring_view AText, TDateTime& AValue) {
        try {
            AValue = StringToTime(AText, false, 10, ANow);
            return true;
        } catch (const Exception&) {
            return false;
        }
    };
    TDateTime date = 0, time = 0;
    // A date, a blank and a time ("01/03/2024 14:30", "TODAY 930").
    const std::size_t blank = s.find(L' ');
    // Both halves must be readable, otherwise the split is abandoned and the whole text is tried
    // instead.
    if (blank != std::wstring::npos && tryDate(std::wstring_view(s).substr(0, blank), date) &&
        tryTime(std::wstring_view(s).substr(blank + 1), time))
        return Combine(date, time);
    // Otherwise the text as a whole, read as a date and as a time ("N" is today at the current time).
    const bool hasDate = tryDate(s, date);
    const bool hasTime = tryTime(s, time);
    // One successful reading is enough: "930" is no date, as there is no day 93, but it is a time,
    // so the result is 9:30 on the date of ADefault.
    if (!hasDate && !hasTime) return ADefault;
    // Also overwrites a date left from the split attempt, which may have read its first half
    // before the second failed.
    if (!hasDate) date = DateOf(ADefault);
    return Combine(date, hasTime ? time : 0.0);
}

}  // namespace vorn
