/*
 * Holds text lines in a list that can keep itself sorted, and moves them to and from files,
 * streams and delimited text. Loading runs from raw bytes through DecodeTextBytes, which picks the
 * encoding, to SetText, which splits the lines and hands each one to Add; saving joins them with
 * Text, encodes them as UTF-8 in TextBytes and writes the bytes in one go. FSorted steers much of
 * the list: while it is set, Add chooses the position, IndexOf searches by halves through Find,
 * and Insert, Move and SetStrings raise. Find relies on the lines standing in the order of
 * CompareStrings, so a change of case sensitivity sorts again.
 */
#include "VornClasses.h"

#include <algorithm>
#include <istream>
#include <numeric>
#include <ostream>
#include <string_view>
#include <vector>

#include "VornPlatform.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------------------------
// Whole-file reads and writes, through the platform seam (CreateFileW on Windows, so any name the file system
// allows works; the UTF-8 form of the name on POSIX).

namespace {

// Raised for a failure to open, the one read failure whose system error code goes into the
// message; later read failures go to RaiseReadError, which has no code to show.
[[noreturn]] void RaiseOpenError(const std::wstring& AFileName, std::uint32_t ACode) {
    throw EFOpenError(Format(L"Cannot open file \"%s\". %s", {AFileName, SysErrorMessage(ACode)}));
}

[[noreturn]] void RaiseCreateError(const std::wstring& AFileName, std::uint32_t ACode) {
    throw EFCreateError(Format(L"Cannot create file \"%s\". %s", {AFileName, SysErrorMessage(ACode)}));
}

[[noreturn]] void RaiseReadError() { throw EReadError(L"Stream read error"); }
[[noreturn]] void RaiseWriteError() { throw EWriteError(L"Stream write error"); }

constexpr std::size_t ChunkSize = 64 * 1024;

// ---------------------------------------------------------------------------------------------------------------
// Encodings

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Checks lead bytes, lengths and ranges without decoding. Only the second byte can have a narrowed
// range, so E0 80 80 fails because lo is then A0, while E0 A0 80 passes. Empty text is valid.
bool IsValidUtf8(std::string_view S) {
    std::size_t i = 0;
    const std::size_t n = S.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(S[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // C0 and C1 could only start overlong forms of ASCII characters, so they fall through to
        // the rejection, as does a continuation byte in the lead position.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;  // no overlong forms
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid; testing this first also keeps the
        // reads of the following bytes inside the view.
        if (n - i < len) return false;
        const auto second = static_cast<unsigned char>(S[i + 1]);
        if (second < lo || second > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((static_cast<unsigned char>(S[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::wstring Utf16BytesToWide(std::string_view ABytes, bool ABigEndian) {
    std::u16string units;
    units.reserve(ABytes.size() / 2);
    // Takes the bytes in pairs, so an odd byte at the end is dropped. The bytes 41 00 give 0x0041
    // in little-endian order and 0x4100 in big-endian order.
    for (std::size_t i = 0; i + 1 < ABytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(ABytes[i]), b1 = static_cast<unsigned char>(ABytes[i + 1]);
        units.push_back(static_cast<char16_t>(ABigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
    }
    return Utf16ToWide(units);
}

std::wstring DecodeText(std::string_view ABytes) { return DecodeTextBytes(ABytes, true); }

// Doubles each quote inside the text so that ExtractQuoted can tell it from the closing one: a"b
// becomes "a""b".
void AppendQuoted(std::wstring& AResult, const std::wstring& S, wchar_t AQuoteChar) {
    AResult += AQuoteChar;
    for (wchar_t c : S) {
        if (c == AQuoteChar) AResult += AQuoteChar;
        AResult += c;
    }
    AResult += AQuoteChar;
}

// The quoted item that starts at APos (on the opening quote): doubled quotes stand for one, the item ends after the
// closing quote, or at the end of the text when there is none. APos is left after the item.
std::wstring ExtractQuoted(std::wstring_view AText, std::size_t& APos, wchar_t AQuoteChar) {
    std::wstring result;
    ++APos;
    while (APos < AText.size()) {
        const wchar_t c = AText[APos];
        if (c == AQuoteChar) {
            // The look at the next character separates a doubled quote, which adds one quote and
            // goes on, from the closing quote, which is stepped over and ends the item.
            if (APos + 1 < AText.size() && AText[APos + 1] == AQuoteChar) {
                result += c;
                APos += 2;
                continue;
            }
            ++APos;
            break;
        }
        result += c;
        ++APos;
    }
    return result;
}

bool IsBlank(wchar_t c) { return c >= 1 && c <= L' '; }

}  // namespace

// A byte order mark decides first and is not part of the result. Without one, the ANSI fallback
// applies to the text as a whole: a single invalid UTF-8 sequence makes every byte decode as ANSI.
// With AAnsiWhenNotUtf8 false, nothing is validated and the bytes go to Utf8ToWide as they are.
std::wstring DecodeTextBytes(std::string_view ABytes, bool AAnsiWhenNotUtf8) {
    if (ABytes.substr(0, 3) == Utf8Bom) return Utf8ToWide(ABytes.substr(3));
    if (ABytes.substr(0, 2) == "\xFF\xFE") return Utf16BytesToWide(ABytes.substr(2), false);
    if (ABytes.substr(0, 2) == "\xFE\xFF") return Utf16BytesToWide(ABytes.substr(2), true);
    if (!AAnsiWhenNotUtf8 || IsValidUtf8(ABytes)) return Utf8ToWide(ABytes);
    return AnsiToWide(std::string(ABytes));
}

// ---------------------------------------------------------------------------------------------------------------
// TStringList

TStringList::TStringList(std::initializer_list<std::wstring> ALines) { AddStrings(ALines); }

// ALimit is exclusive: callers that need an existing line pass Count(), while Insert passes
// Count() + 1 so that a line can also go after the last one.
void TStringList::CheckIndex(int AIndex, int ALimit) const {
    if (AIndex < 0 || AIndex >= ALimit) throw EStringListError(Format(L"List index out of bounds (%d)", {AIndex}));
}

void TStringList::CheckNotSorted() const {
    if (FSorted) throw EStringListError(L"Operation not allowed on sorted list");
}

// Sorting, Find, IndexOf and IndexOfName all compare through here, so the order in which lines are
// stored and the order in which they are searched stay the same.
int TStringList::CompareStrings(const std::wstring& S1, const std::wstring& S2) const {
    return platform::CompareTextLocale(S1, S2, FCaseSensitive);
}

// Duplicates are looked at only in a sorted list. There dupIgnore returns the index of the line
// already present, and an accepted duplicate goes in front of its equals, because Find gives the
// first of them.
int TStringList::Add(const std::wstring& S) {
    if (!FSorted) {
        FList.push_back(S);
        return Count() - 1;
    }
    int index = 0;
    if (Find(S, index)) {
        if (FDuplicates == dupIgnore) return index;
        if (FDuplicates == dupError) throw EStringListError(L"String list does not allow duplicates");
    }
    FList.insert(FList.begin() + index, S);
    return index;
}

void TStringList::AddStrings(const TStringList& AStrings) {
    // Add changes the list that the loop below would be walking, so a list added to itself is
    // copied first.
    if (&AStrings == this) {
        const TStringList copy(AStrings);
        AddStrings(copy);
        return;
    }
    for (const auto& s : AStrings.FList) Add(s);
}

void TStringList::AddStrings(std::initializer_list<std::wstring> AStrings) {
    for (const auto& s : AStrings) Add(s);
}

void TStringList::Insert(int AIndex, const std::wstring& S) {
    CheckNotSorted();
    CheckIndex(AIndex, Count() + 1);
    FList.insert(FList.begin() + AIndex, S);
}

void TStringList::Delete(int AIndex) {
    CheckIndex(AIndex, Count());
    FList.erase(FList.begin() + AIndex);
}

void TStringList::Clear() {
    FList.clear();
    FList.shrink_to_fit();
    FCapacity = 0;
}

void TStringList::Exchange(int AIndex1, int AIndex2) {
    CheckIndex(AIndex1, Count());
    CheckIndex(AIndex2, Count());
    std::swap(FList[AIndex1], FList[AIndex2]);
}

void TStringList::Move(int ACurIndex, int ANewIndex) {
    // Equal positions return before any check, so such a call raises neither on a sorted list nor
    // for an index out of range.
    if (ACurIndex == ANewIndex) return;
    CheckNotSorted();
    CheckIndex(ACurIndex, Count());
    CheckIndex(ANewIndex, Count());
    const auto first = FList.begin();
    // Rotating shifts the lines in between by one place. With a b c d, Move(0, 2) gives b c a d,
    // and Move(3, 1) gives a d b c.
    if (ACurIndex < ANewIndex)
        std::rotate(first + ACurIndex, first + ACurIndex + 1, first + ANewIndex + 1);
    else
        std::rotate(first + ANewIndex, first + ACurIndex, first + ACurIndex + 1);
}

int TStringList::IndexOf(const std::wstring& S) const {
    if (FSorted) {
        int index = 0;
        return Find(S, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(FList[i], S) == 0) return i;
    return -1;
}

// Walks all lines even in a sorted list. The name ends at the first separator, a line without one
// never matches, and the first match wins.
int TStringList::IndexOfName(const std::wstring& AName) const {
    for (int i = 0; i < Count(); ++i) {
        const auto& line = FList[i];
        const auto separator = line.find(FNameValueSeparator);
        if (separator != std::wstring::npos && CompareStrings(line.substr(0, separator), AName) == 0) return i;
    }
    return -1;
}

bool TStringList::Find(const std::wstring& S, int& AIndex) const {
    // Lower bound: the first line not less than S.
    bool found = false;
    // Needs a sorted list. In a, c, c a search for c hits index 1, goes on to the left and ends
    // with low at 1, the first c. When nothing matches, low is where S has to be inserted; for an
    // empty list that is 0.
    int low = 0, high = Count() - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int c = CompareStrings(FList[mid], S);
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (c == 0) found = true;
        }
    }
    AIndex = low;
    return found;
}

// Does nothing while FSorted is set, so SetSorted and SetCaseSensitive call it with the flag off.
// Lines that compare equal keep their relative order.
void TStringList::Sort() {
    if (FSorted || Count() < 2) return;
    std::stable_sort(FList.begin(), FList.end(),
                     [this](const std::wstring& A, const std::wstring& B) { return CompareStrings(A, B) < 0; });
}

void TStringList::CustomSort(const TStringListSortCompare& ACompare) {
    if (FSorted || Count() < 2) return;
    // Sorts positions, then moves the lines once: the comparison sees an unchanged list throughout.
    std::vector<int> order(FList.size());
    // ACompare receives positions in the list, not lines. The lines are moved only after the last
    // comparison, so a comparison that throws leaves the list as it was.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int A, int B) { return ACompare(*this, A, B) < 0; });
    std::deque<std::wstring> sorted;
    for (int i : order) sorted.push_back(std::move(FList[i]));
    FList.swap(sorted);
}

const std::wstring& TStringList::Strings(int AIndex) const {
    CheckIndex(AIndex, Count());
    return FList[AIndex];
}

void TStringList::SetStrings(int AIndex, const std::wstring& S) {
    CheckNotSorted();
    CheckIndex(AIndex, Count());
    FList[AIndex] = S;
}

std::wstring TStringList::Names(int AIndex) const {
    const auto& line = Strings(AIndex);
    const auto separator = line.find(FNameValueSeparator);
    return separator == std::wstring::npos ? std::wstring() : line.substr(0, separator);
}

std::wstring TStringList::ValueFromIndex(int AIndex) const {
    // IndexOfName's -1 ends here as an empty string, which lets Values answer for a missing name
    // without raising; an index past the end still raises in Strings.
    if (AIndex < 0) return {};
    const auto& line = Strings(AIndex);
    const auto separator = line.find(FNameValueSeparator);
    return separator == std::wstring::npos ? std::wstring() : line.substr(separator + 1);
}

std::wstring TStringList::Values(const std::wstring& AName) const { return ValueFromIndex(IndexOfName(AName)); }

// An empty value removes the line instead of storing "name=", and does nothing when the name is
// absent.
void TStringList::SetValues(const std::wstring& AName, const std::wstring& AValue) {
    const int index = IndexOfName(AName);
    if (AValue.empty()) {
        if (index >= 0) Delete(index);
        return;
    }
    std::wstring line = AName + FNameValueSeparator + AValue;
    // A new value can change where the line belongs, so a sorted list drops the old line and lets
    // Add find the place; an unsorted one replaces it where it stands.
    if (FSorted) {
        if (index >= 0) Delete(index);
        Add(line);
    } else if (index < 0) {
        FList.push_back(std::move(line));
    } else {
        FList[index] = std::move(line);
    }
}

// FCapacity is only a remembered number and reserves no memory; lines added beyond it raise the
// reported value to the count.
int TStringList::Capacity() const { return std::max(FCapacity, Count()); }

void TStringList::SetCapacity(int ACapacity) {
    if (ACapacity < Count()) throw EStringListError(Format(L"List capacity out of bounds (%d)", {ACapacity}));
    FCapacity = ACapacity;
}

std::wstring TStringList::Text() const {
    std::size_t size = 0;
    // Each line, the last one included, is followed by the line break, so the total is known
    // beforehand and the buffer is allocated once.
    for (const auto& s : FList) size += s.size() + FLineBreak.size();
    std::wstring result;
    result.reserve(size);
    for (const auto& s : FList) {
        result += s;
        result += FLineBreak;
    }
    return result;
}

// Breaks at CR LF, a lone CR or a lone LF, whatever FLineBreak is. A break at the very end adds no
// empty line, which matches the one that Text puts after the last line. In a sorted list Add
// decides the order and the handling of duplicates.
void TStringList::SetText(const std::wstring& AText) {
    Clear();
    std::size_t pos = 0;
    const std::size_t n = AText.size();
    while (pos < n) {
        const auto brk = AText.find_first_of(L"\r\n", pos);
        if (brk == std::wstring::npos) {
            Add(AText.substr(pos));
            break;
        }
        Add(AText.substr(pos, brk - pos));
        // CR LF counts as one break: in "a\r\nb" brk is 1 and pos becomes 3. Stepping by one there
        // would add an empty line between a and b.
        pos = brk + ((AText[brk] == L'\r' && brk + 1 < n && AText[brk + 1] == L'\n') ? 2 : 1);
    }
}

std::wstring TStringList::DelimitedTextWith(wchar_t ADelimiter, wchar_t AQuoteChar, bool AStrict) const {
    // A single empty line is written as a pair of quotes, since it would otherwise look the same
    // as an empty list. Among several lines an empty one needs no quotes: a, empty, b gives a,,b.
    if (Count() == 1 && FList[0].empty()) return std::wstring(2, AQuoteChar);
    std::wstring result;
    bool first = true;
    for (const auto& s : FList) {
        if (!first) result += ADelimiter;
        first = false;
        // Quotes a line that the parser would otherwise split or cut short. Blanks and control
        // characters count only when not strict, because only then do they end an unquoted item.
        const bool quote = std::any_of(s.begin(), s.end(), [&](wchar_t c) {
            return c == AQuoteChar || c == ADelimiter || c == L'\0' || (!AStrict && c <= L' ');
        });
        if (quote)
            AppendQuoted(result, s, AQuoteChar);
        else
            result += s;
    }
    return result;
}

// Reads back what DelimitedTextWith writes, replacing the current lines. When not strict, blanks
// separate items just as the delimiter does: a b,"c d" gives a, b and c d.
void TStringList::SetDelimitedTextWith(const std::wstring& AText, wchar_t ADelimiter, wchar_t AQuoteChar,
                                       bool AStrict) {
    Clear();
    // A NUL character ends the text, as it ends a character buffer.
    const std::wstring_view text(AText.c_str());
    const std::size_t n = text.size();
    std::size_t pos = 0;
    auto skipBlanks = [&] {
        if (!AStrict)
            while (pos < n && IsBlank(text[pos])) ++pos;
    };
    skipBlanks();
    while (pos < n) {
        if (text[pos] == AQuoteChar) {
            Add(ExtractQuoted(text, pos, AQuoteChar));
        } else {
            // Two delimiters in a row leave start equal to pos, which adds an empty item.
            const std::size_t start = pos;
            while (pos < n && (AStrict || text[pos] > L' ') && text[pos] != ADelimiter) ++pos;
            Add(std::wstring(text.substr(start, pos - start)));
        }
        skipBlanks();
        if (pos < n && text[pos] == ADelimiter) {
            if (pos + 1 == n) Add(std::wstring());  // a final delimiter ends with an empty item
            ++pos;
            skipBlanks();
        }
    }
}

std::wstring TStringList::DelimitedText() const { return DelimitedTextWith(FDelimiter, FQuoteChar, FStrictDelimiter); }

void TStringList::SetDelimitedText(const std::wstring& AText) {
    SetDelimitedTextWith(AText, FDelimiter, FQuoteChar, FStrictDelimiter);
}

std::wstring TStringList::CommaText() const { return DelimitedTextWith(L',', L'"', false); }

void TStringList::SetCommaText(const std::wstring& AText) { SetDelimitedTextWith(AText, L',', L'"', false); }

void TStringList::SetSorted(bool ASorted) {
    if (ASorted == FSorted) return;
    // Sorting has to come before the flag is set, as Sort returns at once for a list marked
    // sorted. Turning the flag off leaves the lines in place.
    if (ASorted) Sort();
    FSorted = ASorted;
}

void TStringList::SetCaseSensitive(bool ACaseSensitive) {
    if (ACaseSensitive == FCaseSensitive) return;
    FCaseSensitive = ACaseSensitive;
    // The stored order was made with the old comparison, and Find would miss lines in it. The flag
    // is lowered for the moment because Sort skips a list marked sorted.
    if (FSorted) {
        FSorted = false;
        Sort();
        FSorted = true;
    }
}

// Saved text is UTF-8 whatever encoding it was loaded from; FWriteBOM only decides whether the
// mark that DecodeTextBytes recognises goes in front.
std::string TStringList::TextBytes() const {
    std::string bytes = FWriteBOM ? std::string(Utf8Bom) : std::string();
    bytes += WideToUtf8(Text());
    return bytes;
}

void TStringList::LoadFromBytes(const std::string& ABytes) { SetText(DecodeText(ABytes)); }

void TStringList::LoadFromFile(const std::wstring& AFileName) { LoadFromBytes(LoadFileBytes(AFileName)); }

void TStringList::SaveToFile(const std::wstring& AFileName) const { SaveFileBytes(AFileName, TextBytes()); }

void TStringList::LoadFromStream(std::istream& AStream) { LoadFromBytes(ReadStreamBytes(AStream)); }

void TStringList::SaveToStream(std::ostream& AStream) const { WriteStreamBytes(AStream, TextBytes()); }

// ---------------------------------------------------------------------------------------------------------------
// Whole-file and whole-stream transfers

std::string LoadFileBytes(const std::wstring& AFileName) {
    std::string bytes;
    const platform::FileIoResult r = platform::ReadFileBytes(AFileName, bytes);
    // OpenFailed is tested first because it selects the exception that names the file and the
    // system error; any other failure becomes EReadError.
    if (r.OpenFailed) RaiseOpenError(AFileName, r.ErrorCode);
    if (!r.Ok) RaiseReadError();
    return bytes;
}

void SaveFileBytes(const std::wstring& AFileName, std::string_view ABytes) {
    const platform::FileIoResult r = platform::WriteFileBytes(AFileName, ABytes);
    if (r.OpenFailed) RaiseCreateError(AFileName, r.ErrorCode);
    if (!r.Ok) RaiseWriteError();
}

// Reads from the current position, not from the start, up to the end of the stream.
std::string ReadStreamBytes(std::istream& AStream) {
    std::string bytes;
    // A stream that can tell its size is read into one buffer of that size.
    const std::istream::pos_type here = AStream.tellg();
    if (here != std::istream::pos_type(-1) && AStream.seekg(0, std::ios::end)) {
        const std::istream::pos_type end = AStream.tellg();
        AStream.seekg(here);
        if (end != std::istream::pos_type(-1) && end > here) bytes.reserve(static_cast<std::size_t>(end - here));
    }
    // A failed size probe can leave failbit set, and a stream in that state reads nothing. Only
    // that bit is cleared, so badbit still reaches the check after the loop.
    AStream.clear(AStream.rdstate() & ~std::ios::failbit);
    for (;;) {
        const std::size_t used = bytes.size();
        // Grows by a full chunk, then cuts back to what arrived: 150000 bytes come as 65536, 65536
        // and 18928. The short read sets failbit as well as eofbit, which ends the loop.
        bytes.resize(used + ChunkSize);
        AStream.read(bytes.data() + used, static_cast<std::streamsize>(ChunkSize));
        bytes.resize(used + static_cast<std::size_t>(AStream.gcount()));
        if (!AStream) break;
    }
    if (AStream.bad()) RaiseReadError();
    AStream.clear(std::ios::eofbit);  // at the end, but usable (a seek works again)
    return bytes;
}

void WriteStreamBytes(std::ostream& AStream, std::string_view ABytes) {
    // A stream that had already failed before the call writes nothing and raises here too.
    if (!AStream.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()))) RaiseWriteError();
}

}  // namespace vorn
