// The framework's string list: TStringList, the Delphi-like list of text lines that the framework and the program
// use for lines, name=value pairs, comma-separated and delimited texts and text files.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>

#include "VornSysUtils.h"

namespace vorn {

// Stream errors of the string list's file and stream operations (a failed read or write after the file was opened).
VORN_DECLARE_EXCEPTION(EReadError, Exception);   // "Stream read error"
VORN_DECLARE_EXCEPTION(EWriteError, Exception);  // "Stream write error"

// Whole-file and whole-stream byte transfers, shared by the framework's file formats. Files are named by their
// wide name (CreateFileW on Windows, the UTF-8 name on POSIX). A file that cannot be opened raises EFOpenError
// ("Cannot open file "%s". <system message>"), one that cannot be created EFCreateError ("Cannot create file ..."); a
// transfer that fails afterwards raises EReadError or EWriteError.
std::string LoadFileBytes(const std::wstring& AFileName);
void SaveFileBytes(const std::wstring& AFileName, std::string_view ABytes);
// The rest of the stream from its position; the stream is left at its end and usable (a seek works again).
std::string ReadStreamBytes(std::istream& AStream);
void WriteStreamBytes(std::ostream& AStream, std::string_view ABytes);
// Text from bytes: a byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE and is skipped. Without one the bytes are
// UTF-8 (invalid sequences become U+FFFD), or, with AAnsiWhenNotUtf8, the ANSI code page when they are not valid UTF-8.
std::wstring DecodeTextBytes(std::string_view ABytes, bool AAnsiWhenNotUtf8);

// What a sorted list does with a line that it already holds.
enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// Custom sort order: negative, zero or positive as the line at Index1 sorts before, with or after the line at Index2.
// The list is not changed while the comparison runs, so the indices always refer to the lines as they were before.
using TStringListSortCompare = std::function<int(const TStringList& AList, int AIndex1, int AIndex2)>;

// A list of text lines.
//
// Lines live in a std::deque: random access for Strings, Find and Sort, and constant-time insertion and deletion at
// both ends. The log's cache inserts every new line at index 0 and drops the last line of up to ten thousand, which a
// vector would turn into a move of the whole list per message.
//
// Comparisons (IndexOf, Find, sorting, duplicates, names) go through vorn::platform::CompareTextLocale, without regard
// to letter case unless CaseSensitive is True. Duplicates only matters while the list is sorted.
// Index errors raise EStringListError "List index out of bounds (%d)"; inserting at a position, moving or replacing a
// line in a sorted list raises EStringListError "Operation not allowed on sorted list".
class TStringList {
public:
    using const_iterator = std::deque<std::wstring>::const_iterator;

    TStringList() = default;
    TStringList(std::initializer_list<std::wstring> ALines);

    // Adds a line (in a sorted list at its sorted place) and returns its index. In a sorted list that already holds an
    // equal line, dupIgnore returns the existing line's index and adds nothing; dupError raises EStringListError
    // "String list does not allow duplicates".
    int Add(const std::wstring& S);
    // Adds every line of AStrings, one Add each.
    void AddStrings(const TStringList& AStrings);
    void AddStrings(std::initializer_list<std::wstring> AStrings);
    void Insert(int AIndex, const std::wstring& S);  // AIndex from 0 to Count
    void Delete(int AIndex);
    void Clear();
    void Exchange(int AIndex1, int AIndex2);
    void Move(int ACurIndex, int ANewIndex);  // takes the line out and puts it back at ANewIndex

    // Position of the line, or -1. A sorted list searches by halving.
    int IndexOf(const std::wstring& S) const;
    // Position of the first name=value line whose name is AName, or -1.
    int IndexOfName(const std::wstring& AName) const;
    // Binary search of a sorted list: True when found; AIndex is the position of the first equal line, or else the
    // position where S would be inserted.
    bool Find(const std::wstring& S, int& AIndex) const;

    // Sorts an unsorted list (a sorted list is already in order). The sort is stable.
    void Sort();
    void CustomSort(const TStringListSortCompare& ACompare);

    // Line AIndex. SetStrings replaces it (not allowed in a sorted list).
    const std::wstring& Strings(int AIndex) const;
    void SetStrings(int AIndex, const std::wstring& S);
    const std::wstring& operator[](int AIndex) const { return Strings(AIndex); }

    // Name=value lines (separator NameValueSeparator): the name of line AIndex (empty when the line has no separator),
    // the value of line AIndex, the value for a name (empty when there is no such line).
    std::wstring Names(int AIndex) const;
    std::wstring ValueFromIndex(int AIndex) const;
    std::wstring Values(const std::wstring& AName) const;
    // Sets the value of the first line named AName, adding a line when there is none; an empty value deletes the line.
    // A sorted list takes the changed line out and adds it again at its sorted place.
    void SetValues(const std::wstring& AName, const std::wstring& AValue);

    int Count() const { return static_cast<int>(FList.size()); }
    // Lines the list expects to hold; never less than Count. Setting less than Count raises EStringListError
    // "List capacity out of bounds (%d)". A deque grows in blocks, so this is a hint kept for the callers' sake.
    int Capacity() const;
    void SetCapacity(int ACapacity);

    // All lines, each followed by LineBreak (CR LF unless changed). Setting the text replaces the lines, split at
    // CR LF, LF or CR; a final line break does not make an empty last line.
    std::wstring Text() const;
    void SetText(const std::wstring& AText);
    const std::wstring& LineBreak() const { return FLineBreak; }
    void SetLineBreak(const std::wstring& ALineBreak) { FLineBreak = ALineBreak; }

    // The lines separated by Delimiter. A line that contains QuoteChar, Delimiter or (unless StrictDelimiter) a
    // character up to the blank is written between QuoteChars, its QuoteChars doubled; a list of one empty line is
    // two QuoteChars. Reading splits at Delimiter and, unless StrictDelimiter, at blanks and control characters, which
    // are also skipped around the items; a quoted item may contain anything, doubled QuoteChars standing for one.
    std::wstring DelimitedText() const;
    void SetDelimitedText(const std::wstring& AText);
    // The delimited text with Delimiter ',', QuoteChar '"' and StrictDelimiter False, whatever those are set to.
    std::wstring CommaText() const;
    void SetCommaText(const std::wstring& AText);

    wchar_t Delimiter() const { return FDelimiter; }
    void SetDelimiter(wchar_t ADelimiter) { FDelimiter = ADelimiter; }
    wchar_t QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(wchar_t AQuoteChar) { FQuoteChar = AQuoteChar; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool AStrictDelimiter) { FStrictDelimiter = AStrictDelimiter; }
    wchar_t NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(wchar_t ASeparator) { FNameValueSeparator = ASeparator; }

    // Setting Sorted to True sorts the list; setting the value it already has does nothing.
    bool Sorted() const { return FSorted; }
    void SetSorted(bool ASorted);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates ADuplicates) { FDuplicates = ADuplicates; }
    // False by default. Changing it re-sorts a sorted list.
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool ACaseSensitive);

    // Loading reads to the end and replaces the lines (as SetText does). A UTF-8 or UTF-16 (LE or BE) byte-order mark
    // chooses the encoding; without one the bytes are read as UTF-8 when they are valid UTF-8, else in the system's
    // ANSI code page. Saving writes Text as UTF-8, preceded by a byte-order mark while WriteBOM is True (the default).
    // Files: EFOpenError "Cannot open file \"%s\". %s" or EFCreateError "Cannot create file \"%s\". %s" with the
    // system's message; EReadError / EWriteError when reading or writing fails afterwards.
    void LoadFromFile(const std::wstring& AFileName);
    void SaveToFile(const std::wstring& AFileName) const;
    void LoadFromStream(std::istream& AStream);  // from the stream's position, binary
    void SaveToStream(std::ostream& AStream) const;
    bool WriteBOM() const { return FWriteBOM; }
    void SetWriteBOM(bool AWriteBOM) { FWriteBOM = AWriteBOM; }

    // Comparison of two texts by the list's rules (CaseSensitive).
    int CompareStrings(const std::wstring& S1, const std::wstring& S2) const;

    const_iterator begin() const { return FList.begin(); }
    const_iterator end() const { return FList.end(); }

private:
    void CheckIndex(int AIndex, int ALimit) const;
    void CheckNotSorted() const;
    void LoadFromBytes(const std::string& ABytes);
    std::string TextBytes() const;
    std::wstring DelimitedTextWith(wchar_t ADelimiter, wchar_t AQuoteChar, bool AStrict) const;
    void SetDelimitedTextWith(const std::wstring& AText, wchar_t ADelimiter, wchar_t AQuoteChar, bool AStrict);

    std::deque<std::wstring> FList;
    int FCapacity = 0;
    std::wstring FLineBreak = L"\r\n";
    wchar_t FDelimiter = L',';
    wchar_t FQuoteChar = L'"';
    wchar_t FNameValueSeparator = L'=';
    bool FStrictDelimiter = false;
    bool FSorted = false;
    TDuplicates FDuplicates = dupIgnore;
    bool FCaseSensitive = false;
    bool FWriteBOM = true;
};

}  // namespace vorn
