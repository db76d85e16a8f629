/*
 * Pins down how TStringList behaves: positions, sorting and duplicates, name=value lines, the text
 * and delimited forms, and loading and saving. Many tests change a list and compare its whole
 * content through LinesOf, so one assertion covers count, order and text. ListErrorOf turns a
 * raised EStringListError into its message, and BytesOf and LoadBytes check exact bytes in memory.
 * The file tests at the end work in a folder that their fixture creates and removes around each
 * test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "VornClasses.h"
#include "VornPlatform.h"

using namespace vorn;

namespace {

using Lines = std::vector<std::wstring>;

// Copies the lines into a plain vector, which gtest compares in order and prints line by line on a
// mismatch.
Lines LinesOf(const TStringList& AList) { return Lines(AList.begin(), AList.end()); }

// Runs AAction and returns the EStringListError message it raised, or "(no exception)".
template <class F>
std::wstring ListErrorOf(F&& AAction) {
    // Another exception type is not caught here and fails the test, so a match proves the type as
    // well as the message.
    try {
        AAction();
    } catch (const EStringListError& E) {
        return E.Message();
    }
    return L"(no exception)";
}

// Saving to memory shows the byte order mark and the line breaks exactly as written.
std::string BytesOf(const TStringList& AList) {
    std::ostringstream out(std::ios::binary);
    AList.SaveToStream(out);
    return out.str();
}

// Loads into a new list with default settings, so the lines come back unsorted, in the order of
// the bytes.
Lines LoadBytes(const std::string& ABytes) {
    std::istringstream in(ABytes, std::ios::binary);
    TStringList list;
    list.LoadFromStream(in);
    return LinesOf(list);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Lines and positions

TEST(StringList, UnsortedListKeepsInsertionOrderAndMovesLinesWhereAsked) {
    TStringList list;
    EXPECT_EQ(list.Add(L"b"), 0);
    EXPECT_EQ(list.Add(L"a"), 1);
    EXPECT_EQ(list.Add(L"b"), 2);  // duplicates do not matter to an unsorted list
    list.Insert(0, L"first");
    list.Insert(list.Count(), L"last");
    EXPECT_EQ(LinesOf(list), (Lines{L"first", L"b", L"a", L"b", L"last"}));
    EXPECT_EQ(list.IndexOf(L"B"), 1);  // first match, without regard to case
    EXPECT_EQ(list.IndexOf(L"missing"), -1);

    // Delete(2) takes out a and leaves first, b, b, last; Exchange then swaps the two ends.
    list.Delete(2);
    list.Exchange(0, 3);
    EXPECT_EQ(LinesOf(list), (Lines{L"last", L"b", L"b", L"first"}));
    // The target is the index the line has after the move: the line last goes from 0 to 3 and the
    // others close up. The next Move brings it from 3 to 1 and pushes the rest back.
    list.Move(0, 3);
    EXPECT_EQ(LinesOf(list), (Lines{L"b", L"b", L"first", L"last"}));
    list.Move(3, 1);
    EXPECT_EQ(LinesOf(list), (Lines{L"b", L"last", L"b", L"first"}));
    list.SetStrings(1, L"put");
    EXPECT_EQ(list[1], L"put");

    // The source grows while it is read, so the number of lines to add must be settled first: 4
    // lines become 8, not an endless loop.
    list.AddStrings(list);  // adding a list to itself doubles it
    EXPECT_EQ(list.Count(), 8);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, IndexErrorsNameTheIndex) {
    TStringList list{L"a", L"b"};
    struct Case {
        const char* What;
        std::function<void()> Action;
        const wchar_t* Message;
    };
    // With two lines the valid indexes are 0 and 1, but Insert also takes 2, the end, so 3 is its
    // first refused value. Exchange and Move name the index that is out of range, here the second
    // one. A capacity below the current count of 2 is refused too, since the lines would not fit.
    const Case cases[] = {
        {"Strings(2)", [&] { list.Strings(2); }, L"List index out of bounds (2)"},
        {"Strings(-1)", [&] { list.Strings(-1); }, L"List index out of bounds (-1)"},
        {"SetStrings(2)", [&] { list.SetStrings(2, L"x"); }, L"List index out of bounds (2)"},
        {"Delete(2)", [&] { list.Delete(2); }, L"List index out of bounds (2)"},
        {"Insert(3)", [&] { list.Insert(3, L"x"); }, L"List index out of bounds (3)"},
        {"Insert(-1)", [&] { list.Insert(-1, L"x"); }, L"List index out of bounds (-1)"},
        {"Exchange(0, 5)", [&] { list.Exchange(0, 5); }, L"List index out of bounds (5)"},
        {"Move(0, 2)", [&] { list.Move(0, 2); }, L"List index out of bounds (2)"},
        {"Names(2)", [&] { list.Names(2); }, L"List index out of bounds (2)"},
        {"SetCapacity(1)", [&] { list.SetCapacity(1); }, L"List capacity out of bounds (1)"},
    };
    // The cases share one list, so a single check after the loop covers the lot.
    for (const auto& c : cases) EXPECT_EQ(ListErrorOf(c.Action), c.Message) << c.What;
    EXPECT_EQ(LinesOf(list), (Lines{L"a", L"b"})) << "a failed operation changes nothing";
    list.SetCapacity(100);
    EXPECT_EQ(list.Capacity(), 100);
}

// ---------------------------------------------------------------------------------------------------------------
// Sorted lists

TEST(StringList, SortedListAddsInOrderAndAppliesTheDuplicatesPolicy) {
    struct Case {
        TDuplicates Duplicates;
        Lines Expected;
    };
    const Case cases[] = {
        {dupIgnore, {L"a", L"b", L"c"}},
        {dupAccept, {L"a", L"B", L"b", L"c"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetSorted(true);
        list.SetDuplicates(c.Duplicates);
        // Add answers where the line went: c goes to 0, a goes before it at 0, and b between them
        // at 1.
        EXPECT_EQ(list.Add(L"c"), 0);
        EXPECT_EQ(list.Add(L"a"), 0);
        EXPECT_EQ(list.Add(L"b"), 1);
        // An equal line (letter case aside): dupIgnore answers the existing index, dupAccept puts it first of its kind.
        EXPECT_EQ(list.Add(L"B"), 1);
        EXPECT_EQ(LinesOf(list), c.Expected) << c.Duplicates;
    }

    TStringList strict;
    strict.SetSorted(true);
    strict.SetDuplicates(dupError);
    strict.Add(L"a");
    // A equals a because letter case is ignored by default, so dupError raises, and the line must
    // not have been added by then.
    EXPECT_EQ(ListErrorOf([&] { strict.Add(L"A"); }), L"String list does not allow duplicates");
    EXPECT_EQ(strict.Count(), 1);
}

TEST(StringList, FindGivesThePositionOrTheInsertionPoint) {
    TStringList list{L"delta", L"alpha", L"charlie", L"bravo"};
    // Switching sorting on orders the lines already present at once; the searches below rely on
    // it.
    list.SetSorted(true);
    EXPECT_EQ(LinesOf(list), (Lines{L"alpha", L"bravo", L"charlie", L"delta"}));
    struct Case {
        const wchar_t* S;
        bool Found;
        int Index;
    };
    // For a missing line the index is where it would be inserted: b belongs before bravo at 1, bz
    // after it at 2, and echo after delta at 4, which is the line count.
    const Case cases[] = {
        {L"alpha", true, 0}, {L"CHARLIE", true, 2}, {L"delta", true, 3}, {L"", false, 0},
        {L"b", false, 1},    {L"bz", false, 2},     {L"echo", false, 4},
    };
    for (const auto& c : cases) {
        // No case expects -7, so an index that Find leaves unwritten shows up, also when the line
        // is not found.
        int index = -7;
        EXPECT_EQ(list.Find(c.S, index), c.Found) << c.S;
        EXPECT_EQ(index, c.Index) << c.S;
        EXPECT_EQ(list.IndexOf(c.S), c.Found ? c.Index : -1) << c.S;
    }

    // With accepted duplicates Find lands on the first of the equal lines.
    TStringList dups;
    dups.SetSorted(true);
    dups.SetDuplicates(dupAccept);
    for (const wchar_t* s : {L"m", L"x", L"m", L"a", L"m"}) dups.Add(s);
    int index = -1;
    EXPECT_TRUE(dups.Find(L"m", index));
    // The order is a, m, m, m, x. A binary search that stopped at whichever equal line it met
    // could answer 2 or 3.
    EXPECT_EQ(index, 1);
}

TEST(StringList, SortedListRefusesPositionalChangesUntilUnsorted) {
    TStringList list{L"b", L"a"};
    list.SetSorted(true);
    // The indexes are within range, so the refusal comes from the sorted state alone. Putting z at
    // 0 would break the order that Find depends on.
    for (auto action : {std::function<void()>([&] { list.Insert(0, L"z"); }),
                        std::function<void()>([&] { list.SetStrings(0, L"z"); }),
                        std::function<void()>([&] { list.Move(0, 1); })})
        EXPECT_EQ(ListErrorOf(action), L"Operation not allowed on sorted list");
    EXPECT_EQ(LinesOf(list), (Lines{L"a", L"b"}));

    // Switching sorting off keeps the present order a, b and does not bring back b, a. From here
    // on Insert and Add go by position again.
    list.SetSorted(false);
    list.Insert(0, L"z");
    list.Add(L"c");
    EXPECT_EQ(LinesOf(list), (Lines{L"z", L"a", L"b", L"c"}));
    list.Sort();
    EXPECT_EQ(LinesOf(list), (Lines{L"a", L"b", L"c", L"z"}));
    EXPECT_FALSE(list.Sorted()) << "Sort orders the lines once; it does not make the list sorted";
}

TEST(StringList, CaseSensitivityDecidesWhatIsEqual) {
    TStringList list;
    list.SetSorted(true);
    list.Add(L"Key");
    // No duplicates policy was set, so this also shows that a sorted list ignores equal lines by
    // default.
    EXPECT_EQ(list.Add(L"KEY"), 0);
    EXPECT_EQ(list.Count(), 1);

    // Key, KEY and key now count as three different lines, so the next two calls to Add both take
    // effect.
    list.SetCaseSensitive(true);
    list.Add(L"KEY");
    list.Add(L"key");
    EXPECT_EQ(list.Count(), 3);
    // How the three spellings are ordered among themselves is left open; the test takes the index
    // it gets and checks the line found there.
    const int exact = list.IndexOf(L"key");
    ASSERT_GE(exact, 0);
    EXPECT_EQ(list[exact], L"key");
    EXPECT_EQ(list.IndexOf(L"kEY"), -1);
    int at = -1;
    EXPECT_FALSE(list.Find(L"kEY", at));

    list.SetCaseSensitive(false);  // re-sorts by the case-insensitive order
    // The list's own comparison is the yardstick. Lines that differ only in case now give 0, so
    // only a positive result means a wrong order.
    for (int i = 1; i < list.Count(); ++i) EXPECT_LE(list.CompareStrings(list[i - 1], list[i]), 0);
    EXPECT_GE(list.IndexOf(L"kEY"), 0);
}

TEST(StringList, CustomSortOrdersByTheComparisonAndKeepsEqualLinesInPlace) {
    TStringList list{L"ccc", L"a", L"bb", L"dd", L"e"};
    // The comparison receives two indexes into the list and answers negative, zero or positive.
    // The sizes become int before the subtraction, because unsigned 1 - 3 would wrap to a huge
    // number.
    list.CustomSort([](const TStringList& L, int A, int B) {
        return static_cast<int>(L[A].size()) - static_cast<int>(L[B].size());
    });
    // Equal lengths keep their earlier order: a stays before e, and bb before dd.
    EXPECT_EQ(LinesOf(list), (Lines{L"a", L"e", L"bb", L"dd", L"ccc"}));
}

// ---------------------------------------------------------------------------------------------------------------
// Name=value lines

TEST(StringList, NameValueLines) {
    TStringList list{L"Host=example.org", L"plain line", L"Query=a=b", L"=nameless", L"host=second"};
    // A line splits at its first separator, so Query=a=b has the value a=b. A line without a
    // separator has an empty name and an empty value.
    EXPECT_EQ(list.Names(0), L"Host");
    EXPECT_EQ(list.Names(1), L"");
    EXPECT_EQ(list.ValueFromIndex(1), L"");
    EXPECT_EQ(list.ValueFromIndex(2), L"a=b");
    // Here index -1 gives an empty value, whereas Names raises an error for an index out of range.
    EXPECT_EQ(list.ValueFromIndex(-1), L"");
    EXPECT_EQ(list.IndexOfName(L"HOST"), 0);
    EXPECT_EQ(list.Values(L"host"), L"example.org");  // the first line of that name
    EXPECT_EQ(list.Values(L"Query"), L"a=b");
    // The empty name matches the line =nameless and not the earlier plain line, which has no
    // separator, although Names answers an empty name for that one too.
    EXPECT_EQ(list.Values(L""), L"nameless");
    EXPECT_EQ(list.Values(L"missing"), L"");
    EXPECT_EQ(list.IndexOfName(L"plain line"), -1);

    // The first line of that name is rewritten with the name as given here, so Host becomes HOST,
    // and host=second stays. An unknown name is appended, an empty value deletes the line, and an
    // empty value for an unknown name does nothing.
    list.SetValues(L"HOST", L"changed");
    list.SetValues(L"Port", L"80");
    list.SetValues(L"Query", L"");
    list.SetValues(L"absent", L"");
    EXPECT_EQ(LinesOf(list), (Lines{L"HOST=changed", L"plain line", L"=nameless", L"host=second", L"Port=80"}));

    // The new separator does not touch existing lines. Port=80 has no colon and so no longer
    // counts as Port, and a sixth line, Port:8080, is added.
    list.SetNameValueSeparator(L':');
    list.SetValues(L"Port", L"8080");
    EXPECT_EQ(list.Values(L"Port"), L"8080");
    EXPECT_EQ(list.Count(), 6);
}

TEST(StringList, SettingValuesKeepsASortedListSorted) {
    TStringList list{L"b=2", L"d=4"};
    list.SetSorted(true);
    // The new line takes its place by order, between b=2 and d=4, not at the end.
    list.SetValues(L"c", L"3");
    list.SetValues(L"b", L"9");  // the changed line may belong elsewhere: it is placed again
    list.SetValues(L"d", L"");
    EXPECT_EQ(LinesOf(list), (Lines{L"b=9", L"c=3"}));
}

// ---------------------------------------------------------------------------------------------------------------
// Text, comma and delimited forms

TEST(StringList, TextSplitsAtAnyLineBreakAndEndsEveryLineWithCrLf) {
    struct Case {
        const wchar_t* Text;
        Lines Expected;
    };
    // CR LF counts as one break, and a lone CR or LF as one each: CR CR LF after a is two breaks
    // with an empty line between them. A break ends a line and does not start another, so a
    // closing break adds nothing, while a break alone is one empty line.
    const Case cases[] = {
        {L"", {}},
        {L"one", {L"one"}},
        {L"a\r\nb\r\n", {L"a", L"b"}},
        {L"a\nb\rc", {L"a", L"b", L"c"}},
        {L"a\r\n\r\nb", {L"a", L"", L"b"}},
        {L"a\r\r\nb", {L"a", L"", L"b"}},
        {L"a\n\r", {L"a", L""}},
        {L"\r\n", {L""}},
        {L" x \t", {L" x \t"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetText(c.Text);
        EXPECT_EQ(LinesOf(list), c.Expected) << c.Text;
    }

    TStringList list{L"a", L"", L"c"};
    EXPECT_EQ(list.Text(), L"a\r\n\r\nc\r\n");
    // No lines give no break at all, which keeps an empty list apart from a list holding one empty
    // line.
    EXPECT_EQ(TStringList().Text(), L"");
    list.SetLineBreak(L"\n");
    EXPECT_EQ(list.Text(), L"a\n\nc\n");
}

TEST(StringList, CommaTextQuotesWhatWouldNotReadBackAndRoundTrips) {
    struct Case {
        Lines Input;
        const wchar_t* CommaText;
    };
    // An item is quoted when it holds a blank, a tab, a comma or a quote, and inner quotes are
    // doubled. A single empty line needs quotes as well, because empty text reads back as no
    // lines; between two other items it can stay bare, as in a,,b.
    const Case cases[] = {
        {{}, L""},
        {{L"a", L"b"}, L"a,b"},
        {{L""}, L"\"\""},
        {{L"a", L"", L"b"}, L"a,,b"},
        {{L"a b", L"c"}, L"\"a b\",c"},
        {{L"x,y"}, L"\"x,y\""},
        {{L"say \"hi\""}, L"\"say \"\"hi\"\"\""},
        {{L" lead", L"tab\there"}, L"\" lead\",\"tab\there\""},
        {{L"it's", L"semi;colon"}, L"it's,semi;colon"},
        {{L"\u00e9t\u00e9", L"\u65e5\u672c"}, L"\u00e9t\u00e9,\u65e5\u672c"},
    };
    for (const auto& c : cases) {
        TStringList list;
        for (const auto& s : c.Input) list.Add(s);
        EXPECT_EQ(list.CommaText(), c.CommaText);
        TStringList back;
        back.SetCommaText(c.CommaText);
        EXPECT_EQ(LinesOf(back), c.Input) << c.CommaText;
    }
}

TEST(StringList, CommaTextReadsLooseInput) {
    struct Case {
        const wchar_t* CommaText;
        Lines Expected;
    };
    // Blanks around a comma belong to the separator, but each comma still counts, so one at the
    // start or the end makes an empty item. A closing quote ends its item even without a
    // separator, and a missing one lets the item run to the end of the text.
    const Case cases[] = {
        {L"a b", {L"a", L"b"}},  // blanks separate items too
        {L"  a ,  b  ", {L"a", L"b"}},
        {L"a,", {L"a", L""}},
        {L",a", {L"", L"a"}},
        {L"\"a\"\"b\" , c", {L"a\"b", L"c"}},
        {L"\"unterminated, still one", {L"unterminated, still one"}},
        {L"\"a\"b", {L"a", L"b"}},
    };
    for (const auto& c : cases) {
        // The old line must disappear, as SetCommaText replaces the content.
        TStringList list{L"old"};
        list.SetCommaText(c.CommaText);
        EXPECT_EQ(LinesOf(list), c.Expected) << c.CommaText;
    }
}

TEST(StringList, DelimitedTextUsesDelimiterQuoteCharAndStrictDelimiter) {
    const Lines lines{L"a b", L"c;d", L"it's", L""};
    struct Case {
        bool Strict;
        const wchar_t* Text;
    };
    // Without the strict setting a blank also separates items on reading, so a b needs quotes;
    // with it only the delimiter separates and a b stays bare. The closing semicolon stands for
    // the empty last line.
    const Case cases[] = {
        {false, L"'a b';'c;d';'it''s';"},
        {true, L"a b;'c;d';'it''s';"},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetDelimiter(L';');
        list.SetQuoteChar(L'\'');
        list.SetStrictDelimiter(c.Strict);
        for (const auto& s : lines) list.Add(s);
        EXPECT_EQ(list.DelimitedText(), c.Text);
        EXPECT_EQ(list.CommaText(), L"\"a b\",c;d,it's,") << "CommaText ignores the delimited settings";
        // The text is read back under the settings that wrote it; without the strict setting, the
        // bare a b would come back as two lines.
        list.SetDelimitedText(c.Text);
        EXPECT_EQ(LinesOf(list), lines) << c.Text;
    }

    TStringList strict;
    strict.SetDelimiter(L'|');
    strict.SetStrictDelimiter(true);
    strict.SetDelimitedText(L" a b | c ");
    EXPECT_EQ(LinesOf(strict), (Lines{L" a b ", L" c "}));
    // The same text now splits at blanks as well, so two items with their blanks become three
    // without.
    strict.SetStrictDelimiter(false);
    strict.SetDelimitedText(L" a b | c ");
    EXPECT_EQ(LinesOf(strict), (Lines{L"a", L"b", L"c"}));
}

// ---------------------------------------------------------------------------------------------------------------
// Streams and files

TEST(StringList, LoadingChoosesTheEncodingByByteOrderMarkOrContent) {
    struct Case {
        const char* What;
        std::string Bytes;
        Lines Expected;
    };
    // The literal after the UTF-8 mark is split because the hex escape would otherwise take in the
    // c of caf as another digit. The UTF-16 texts hold zero bytes and so need their length of 10
    // given. In the ANSI text, E9 followed by CR is not valid UTF-8, which is how the content
    // tells the two apart.
    const Case cases[] = {
        {"UTF-8 with BOM", "\xEF\xBB\xBF" "caf\xC3\xA9\r\nx", {L"caf\u00e9", L"x"}},
        {"UTF-8 without BOM", "caf\xC3\xA9\n\xE6\x97\xA5", {L"caf\u00e9", L"\u65e5"}},
        {"UTF-16LE", std::string("\xFF\xFE" "c\0\xE9\0\n\0" "d\0", 10), {L"c\u00e9", L"d"}},
        {"UTF-16BE", std::string("\xFE\xFF\0c\0\xE9\0\n\0d", 10), {L"c\u00e9", L"d"}},
        {"ANSI", "caf\xE9\r\nna\xEFve", {L"caf\u00e9", L"na\u00efve"}},
        {"empty", "", {}},
        {"BOM only", "\xEF\xBB\xBF", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadBytes(c.Bytes), c.Expected) << c.What;
}

TEST(StringList, SavingWritesUtf8WithOrWithoutByteOrderMark) {
    TStringList list{L"caf\u00e9", L"\U0001F600"};
    // Where wchar_t has 16 bits the second line is a surrogate pair, and it must be joined into
    // one sequence of four bytes.
    const std::string text = "caf\xC3\xA9\r\n\xF0\x9F\x98\x80\r\n";
    EXPECT_EQ(BytesOf(list), "\xEF\xBB\xBF" + text);
    list.SetWriteBOM(false);
    EXPECT_EQ(BytesOf(list), text);
    // Without the mark the loader has to recognise UTF-8 from the content alone.
    EXPECT_EQ(LoadBytes(BytesOf(list)), LinesOf(list));
}

TEST(StringList, LoadingIntoASortedListSortsAndFiltersTheLines) {
    std::istringstream in("b\r\na\r\nB\r\n", std::ios::binary);
    TStringList list;
    list.SetSorted(true);
    // Loaded lines follow the same rules as added ones: a moves ahead of b, and B is dropped as
    // equal to the b that came first.
    list.LoadFromStream(in);
    EXPECT_EQ(LinesOf(list), (Lines{L"a", L"b"}));
}

// Gives each test its own folder, named after the test and the thread so that tests do not meet in
// one place.
class StringListFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        FDir = std::filesystem::temp_directory_path() /
               (std::string("vorn_classes_") + info->name() + "_" + std::to_string(platform::CurrentThreadId()));
        // Clears what an aborted run may have left under the same name, since the tests expect to
        // find only their own files.
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw on a file system error, so a file that
        // cannot be removed does not fail a finished test.
        std::filesystem::remove_all(FDir, ignored);
    }
    std::wstring PathOf(const std::wstring& AName) const {
        // Going through UTF-8 keeps characters that the system code page cannot hold. The bytes
        // are copied by iterator because u8string gives char8_t from C++20 on and char before. An
        // empty name gives the folder itself with a closing slash.
        const auto dir = FDir.u8string();
        return Utf8ToWide(std::string(dir.begin(), dir.end())) + L"/" + AName;
    }
    std::filesystem::path FDir;
};

TEST_F(StringListFile, RoundTripWithNonAsciiTextAndName) {
    const std::wstring name = L"Gr\u00fc\u00dfe \u041f\u0440\u0438\u0432\u0435\u0442 \u65e5\u672c.txt";
    // The empty last line comes back because each line is written with its own break.
    TStringList list{L"Stra\u00dfe", L"\u0434\u0430", L"\u65e5\u672c\u8a9e", L"\U0001F600", L""};
    list.SaveToFile(PathOf(name));

    // The file carries exactly the name given (not a code-page rendering of it).
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FDir)) {
        const auto u8 = entry.path().filename().u8string();
        names.emplace_back(u8.begin(), u8.end());
    }
    // Comparing the whole listing also shows that saving leaves no second file behind.
    EXPECT_EQ(names, std::vector<std::string>{WideToUtf8(name)});

    TStringList back{L"replaced"};
    back.LoadFromFile(PathOf(name));
    EXPECT_EQ(LinesOf(back), LinesOf(list));

    // Saving again replaces the content rather than appending to it.
    TStringList shorter{L"x"};
    shorter.SaveToFile(PathOf(name));
    back.LoadFromFile(PathOf(name));
    EXPECT_EQ(LinesOf(back), (Lines{L"x"}));
}

TEST_F(StringListFile, MissingFileAndUnwritablePathRaiseWithTheSystemMessage) {
    const std::wstring missing = PathOf(L"missing.txt");
    // Only this fixed beginning is compared; the rest comes from the system and may vary with its
    // language.
    const std::wstring prefix = L"Cannot open file \"" + missing + L"\". ";
    TStringList list{L"kept"};
    try {
        list.LoadFromFile(missing);
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.ClassName(), L"EFOpenError");
        EXPECT_EQ(E.Message().substr(0, prefix.size()), prefix);
        EXPECT_GT(E.Message().size(), prefix.size() + 3) << "the system's message follows";
    }
    // A failed load must leave the old lines, so the file has to be opened before the list is
    // cleared.
    EXPECT_EQ(LinesOf(list), (Lines{L"kept"}));

    // The folder in this path does not exist, and SaveToFile is expected to raise, not to create
    // it.
    const std::wstring unwritable = PathOf(L"no such folder/out.txt");
    const std::wstring createPrefix = L"Cannot create file \"" + unwritable + L"\". ";
    try {
        list.SaveToFile(unwritable);
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& E) {
        EXPECT_EQ(E.Message().substr(0, createPrefix.size()), createPrefix);
        EXPECT_GT(E.Message().size(), createPrefix.size() + 3);
    }

    EXPECT_THROW(list.LoadFromFile(PathOf(L"")), EFOpenError) << "a folder is not a file";
}
