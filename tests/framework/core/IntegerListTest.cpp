/*
 * Exercises TIntegerList: its value range, duplicate policy, sorted mode, text conversion and
 * streaming. Most tests make a few calls and compare the whole content through Values, often also
 * after a refused call to show that nothing changed. Sorted mode is covered by a table of changes,
 * each applied to a fresh list with the same start. Unsorted mode is compared with a plain vector
 * that goes through the same random calls. The stream test fixes the exact bytes before reading
 * them back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "VornStreaming.h"
#include "VornTypes.h"

using namespace vorn;
using vorn::test::MessageOf;

namespace {

// Takes a copy, so a result does not change with later calls on the list.
std::vector<int> Values(const TIntegerList& AList) { return {AList.begin(), AList.end()}; }

TEST(IntegerList, RangeRuleAndRangeChanges) {
    TIntegerList list;
    list.SetMin(1);
    list.SetMax(10);
    list.Add(7);
    EXPECT_EQ(MessageOf<EOutOfRange>([&] { list.Add(11); }), L"Value must be within 1..10");
    EXPECT_EQ(MessageOf<EOutOfRange>([&] { list.Insert(0, 0); }), L"Value must be within 1..10");
    EXPECT_EQ(MessageOf<EOutOfRange>([&] { list.SetItem(0, 12); }), L"Value must be within 1..10");
    // The held 7 would fall outside 1..5, so the new bound is refused; the same goes for a minimum
    // of 8.
    EXPECT_EQ(MessageOf<EOutOfRange>([&] { list.SetMax(5); }),
              L"Unable to set new maximum value.\rList contains values above 5");
    EXPECT_EQ(MessageOf<EOutOfRange>([&] { list.SetMin(8); }),
              L"Unable to set new minimum value.\rList contains values below 8");
    EXPECT_EQ(Values(list), std::vector<int>{7}) << "refused operations change nothing";
    EXPECT_EQ(list.Max(), 10);

    // Moving one bound past the other drags it along; equal bounds mean no range.
    TIntegerList other;
    // The minimum passes the old maximum and drags it to 20. Equal bounds switch the range off,
    // which is why -5 can be added next.
    other.SetMin(20);
    EXPECT_EQ(other.Max(), 20);
    other.Add(-5);
    // The held -5 lies above -10, so this is refused. The following call with -5 fits and drags
    // the minimum down from 20, leaving equal bounds and again no range.
    EXPECT_THROW(other.SetMax(-10), EOutOfRange);
    other.SetMax(-5);
    EXPECT_EQ(other.Min(), -5);
    // The bounds now differ, so -5..0 takes effect and 1 is refused.
    other.SetMax(0);
    EXPECT_THROW(other.Add(1), EOutOfRange);
    EXPECT_EQ(Values(other), std::vector<int>{-5});
}

TEST(IntegerList, DuplicatesPolicy) {
    TIntegerList list;  // ignore by default
    EXPECT_EQ(list.Add(3), 0);
    EXPECT_EQ(list.Add(4), 1);
    // An ignored duplicate returns the position of the value already held, not -1.
    EXPECT_EQ(list.Add(3), 0);
    EXPECT_EQ(Values(list), (std::vector<int>{3, 4}));

    list.SetDuplicates(dupError);
    EXPECT_EQ(MessageOf<EListError>([&] { list.Add(4); }), L"Value 4 already exists in the no duplicates list");

    list.SetDuplicates(dupAccept);
    EXPECT_EQ(list.Add(3), 2) << "unsorted, the new entry's position";
    // Of several equal values in an unsorted list, the last position is reported.
    EXPECT_EQ(list.IndexOf(3), 2);
    EXPECT_EQ(list.IndexOf(9), -1);
}

TEST(IntegerList, SortedListTakesValuesInOrder) {
    TIntegerList list;
    list.SetSorted(true);
    EXPECT_EQ(list.Add(5), 0);
    EXPECT_EQ(list.Add(1), 0);
    EXPECT_EQ(list.Add(3), 1);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 5}));
    int at = -1;
    EXPECT_FALSE(list.Find(4, at));
    // When the value is missing, Find sets the position where it would belong: 4 goes between 3
    // and 5, at index 2.
    EXPECT_EQ(at, 2);
    list.SetDuplicates(dupAccept);
    EXPECT_EQ(list.Add(3), 1) << "the first of equal values";
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 3, 5}));

    // An unsorted list is sorted when marked.
    TIntegerList unsorted;
    // Without this the second 9 would be dropped on adding.
    unsorted.SetDuplicates(dupAccept);
    for (int v : {9, -2, 9, 0, 4}) unsorted.Add(v);
    unsorted.SetSorted(true);
    EXPECT_EQ(Values(unsorted), (std::vector<int>{-2, 0, 4, 9, 9}));
    // Clearing the mark leaves the present order alone and affects only later additions.
    unsorted.SetSorted(false);
    unsorted.Add(1);
    EXPECT_EQ(unsorted.AsString(L","), L"-2,0,4,9,9,1") << "unmarked, values are appended";
}

// A sorted list is in order after every call that changes it, so IndexOf finds every held value and a held
// value is not added twice.
TEST(IntegerList, SortedListStaysInOrderThroughEveryChange) {
    struct Case {
        const char* Call;
        std::function<void(TIntegerList&)> Change;
        std::vector<int> Expected;
    };
    // Writes an unsorted list to a stream and reads it into the sorted one, so the values arrive
    // as 8, 2, 6 and have to be put in order. They replace the old content.
    const auto streamed = [](TIntegerList& AList) {
        TIntegerList source;
        for (int v : {8, 2, 6}) source.Add(v);
        std::stringstream stream;
        TWriter(stream).WriteProperties(source);
        TReader(stream).ReadProperties(AList);
    };
    // Each change starts from 1, 3, 5. The index given to Insert does not decide where the value
    // lands, and Exchange and Move leave the order as it was. Insert also bypasses the duplicate
    // policy: a second 5 is stored although the list ignores duplicates, whereas AddIntegers skips
    // the held 3. In AddString the unreadable x becomes the default 7.
    const Case cases[] = {
        {"Insert at the front", [](TIntegerList& L) { L.Insert(0, 9); }, {1, 3, 5, 9}},
        {"Insert at the end", [](TIntegerList& L) { L.Insert(3, 0); }, {0, 1, 3, 5}},
        {"Insert of a held value", [](TIntegerList& L) { L.Insert(0, 5); }, {1, 3, 5, 5}},
        {"SetItem to a larger value", [](TIntegerList& L) { L.SetItem(0, 7); }, {3, 5, 7}},
        {"SetItem to a smaller value", [](TIntegerList& L) { L.SetItem(2, 0); }, {0, 1, 3}},
        {"SetItem in place", [](TIntegerList& L) { L.SetItem(1, 4); }, {1, 4, 5}},
        {"Exchange", [](TIntegerList& L) { L.Exchange(0, 2); }, {1, 3, 5}},
        {"Move", [](TIntegerList& L) { L.Move(0, 2); }, {1, 3, 5}},
        {"Delete", [](TIntegerList& L) { L.Delete(1); }, {1, 5}},
        {"Add", [](TIntegerList& L) { L.Add(4); }, {1, 3, 4, 5}},
        {"AddIntegers", [](TIntegerList& L) {
             TIntegerList other;
             for (int v : {6, 0, 3}) other.Add(v);
             L.AddIntegers(other);
         }, {0, 1, 3, 5, 6}},
        {"AddString", [](TIntegerList& L) { L.AddString(L"4;2;x", L";", 7, false); }, {1, 2, 3, 4, 5, 7}},
        {"Assign", [](TIntegerList& L) {
             TIntegerList other;
             for (int v : {9, -1}) other.Add(v);
             L.Assign(other);
         }, {-1, 9}},
        {"read from a stream", streamed, {2, 6, 8}},
        {"SetMin and SetMax", [](TIntegerList& L) { L.SetMin(0); L.SetMax(10); }, {1, 3, 5}},
        {"Clear, then Add", [](TIntegerList& L) { L.Clear(); L.Add(2); L.Add(1); }, {1, 2}},
    };
    for (const Case& c : cases) {
        TIntegerList list;
        // Added out of order and then sorted, so the indexes in the table refer to 1, 3, 5.
        for (int v : {5, 1, 3}) list.Add(v);
        list.SetSorted(true);
        c.Change(list);
        EXPECT_EQ(Values(list), c.Expected) << c.Call;
        EXPECT_TRUE(list.Sorted()) << c.Call;
        for (int i = 0; i < list.Count(); ++i) {
            const int at = list.IndexOf(list[i]);
            // Compares values, not positions, because with 1, 3, 5, 5 either index of the equal
            // values would be right.
            EXPECT_TRUE(at >= 0 && list[at] == list[i]) << c.Call << ": " << list[i] << " not found";
        }
        const int count = list.Count();
        // Adds the largest value once more; if the list were out of order, the search could miss
        // it and store it twice.
        if (count > 0) list.Add(list[count - 1]);
        EXPECT_EQ(list.Count(), count) << c.Call << ": a held value was added again under dupIgnore";
    }

    // The refused calls check their index and range on a sorted list too, and change nothing.
    TIntegerList list;
    for (int v : {5, 1, 3}) list.Add(v);
    list.SetSorted(true);
    list.SetMin(1);
    list.SetMax(5);
    // With three entries, index 3 would still be valid for Insert, as the position after the last
    // one, so 4 is the first refused. SetItem and Exchange need an existing entry and refuse 3.
    EXPECT_THROW(list.Insert(4, 2), EListError);
    EXPECT_THROW(list.Insert(0, 6), EOutOfRange);
    EXPECT_THROW(list.SetItem(3, 2), EListError);
    EXPECT_THROW(list.SetItem(0, 0), EOutOfRange);
    EXPECT_THROW(list.Exchange(0, 3), EListError);
    EXPECT_THROW(list.Move(-1, 0), EListError);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3, 5}));

    // Marked sorted after the values were added, then changed by position.
    TIntegerList late;
    for (int v : {5, 1, 3}) late.Add(v);
    late.SetSorted(true);
    // The 9 goes to the end in spite of index 0, and the 4 added next pushes it to index 4.
    late.Insert(0, 9);
    late.Add(4);
    EXPECT_EQ(Values(late), (std::vector<int>{1, 3, 4, 5, 9}));
    EXPECT_EQ(late.IndexOf(9), 4);
}

// The index that spares an unsorted list a scan per Add answers what a scan answers (the last position of a value),
// whatever calls moved the entries in between; checked against a plain vector over random calls.
TEST(IntegerList, UnsortedDuplicateChecksAgreeWithAScan) {
    std::mt19937 random(27);
    // The slow but plain answer that IndexOf must match: a scan from the back, with -1 for a
    // missing value.
    const auto lastPosition = [](const std::vector<int>& AValues, int AValue) {
        for (int i = static_cast<int>(AValues.size()) - 1; i >= 0; --i)
            if (AValues[static_cast<std::size_t>(i)] == AValue) return i;
        return -1;
    };
    for (const TDuplicates policy : {dupIgnore, dupError, dupAccept}) {
        TIntegerList list;
        list.SetDuplicates(policy);
        std::vector<int> model;
        for (int step = 0; step < 4000; ++step) {
            // Only 40 different values over 4000 steps, so duplicates are frequent.
            const int value = static_cast<int>(random() % 40);
            const int size = static_cast<int>(model.size());
            // On an empty list the index is 0, which is valid only for Insert; the other calls by
            // position are therefore skipped while size is 0.
            const int at = size > 0 ? static_cast<int>(random() % static_cast<unsigned>(size)) : 0;
            switch (random() % 8) {
                // Three of the eight outcomes are Add, so the list tends to grow. The model is
                // extended only if the policy lets the value in; otherwise the list must raise or
                // return the last position of the held value.
                case 0: case 1: case 2: {
                    const int held = lastPosition(model, value);
                    if (held >= 0 && policy == dupError) {
                        ASSERT_THROW(list.Add(value), EListError);
                    } else if (held >= 0 && policy == dupIgnore) {
                        ASSERT_EQ(list.Add(value), held) << "step " << step;
                    } else {
                        model.push_back(value);
                        ASSERT_EQ(list.Add(value), size) << "step " << step;
                    }
                    break;
                }
                // Insert ignores the policy, so the model takes the value even under dupIgnore and
                // dupError. That is how duplicates get into those lists.
                case 3: list.Insert(at, value); model.insert(model.begin() + at, value); break;
                case 4: if (size) { list.SetItem(at, value); model[static_cast<std::size_t>(at)] = value; } break;
                case 5: if (size) { list.Delete(at); model.erase(model.begin() + at); } break;
                case 6: if (size) { list.Exchange(at, size - 1); std::swap(model[static_cast<std::size_t>(at)], model.back()); } break;
                default:
                    if (size) {
                        list.Move(at, 0);
                        // The value is copied before erase, which would otherwise remove it before
                        // it can be put in front.
                        const int v = model[static_cast<std::size_t>(at)];
                        model.erase(model.begin() + at);
                        model.insert(model.begin(), v);
                    }
                    break;
            }
            // Asked after every step, so an index left stale by a move, deletion or replacement
            // shows up at once.
            ASSERT_EQ(list.IndexOf(value), lastPosition(model, value)) << "step " << step;
            if (step % 500 == 0) {
                ASSERT_EQ(Values(list), model);
                // Empties both halfway through, so that nothing remembered about the old entries
                // may survive Clear.
                if (step == 2000) {
                    list.Clear();
                    model.clear();
                }
            }
        }
        EXPECT_EQ(Values(list), model);
    }
}

TEST(IntegerList, TextConversions) {
    struct Case {
        bool Skip;
        std::vector<int> Expected;
    };
    // The unreadable x becomes the default 0, or is left out when skipping is on.
    for (const Case& c : {Case{false, {1, 2, 0, 4}}, Case{true, {1, 2, 4}}}) {
        TIntegerList list;
        list.AddString(L"1;2;x;4", L";", 0, c.Skip);
        EXPECT_EQ(Values(list), c.Expected);
    }
    TIntegerList list;
    list.SetMin(0);
    list.SetMax(50);
    // The separator matches in any letter case. Of the six pieces, 99 and -1 are out of range, the
    // second 10 is a duplicate and zz is no number.
    list.AddString(L"10AND20and99AnD10and-1andzz", L"and", 7, true);
    EXPECT_EQ(Values(list), (std::vector<int>{10, 20})) << "out of range, duplicates and bad lines are skipped";
    // Without skipping, a value out of range raises instead of being passed over.
    EXPECT_THROW(list.AddString(L"99", L";", 0, false), EOutOfRange);

    EXPECT_EQ(list.AsString(L","), L"10,20");
    EXPECT_EQ(TIntegerList().AsString(L","), L"");

    TStringList lines{L"old"};
    // The previous line "old" is replaced, not kept in front.
    list.AssignTo(lines);
    EXPECT_EQ(lines.Text(), L"10\r\n20\r\n");
}

TEST(IntegerList, IndexOperationsAndEquality) {
    TIntegerList list;
    for (int v : {1, 2, 3, 4}) list.Add(v);
    // The list goes from 1,2,3,4 to 4,2,3,1, then to 2,3,4,1 as the first entry moves to index 2,
    // and the deletion leaves 3,4,1.
    list.Exchange(0, 3);
    list.Move(0, 2);
    list.Delete(0);
    EXPECT_EQ(Values(list), (std::vector<int>{3, 4, 1}));
    EXPECT_EQ(MessageOf<EListError>([&] { list.Delete(3); }), L"List index out of bounds (3)");
    EXPECT_EQ(MessageOf<EListError>([&] { list.Items(-1); }), L"List index out of bounds (-1)");
    EXPECT_THROW(list.Insert(4, 0), EListError);
    // An index equal to the count is allowed and appends.
    list.Insert(3, 0);

    TIntegerList copy;
    copy.Assign(list);
    EXPECT_TRUE(copy.Equals(list));
    // The counts are still equal here, so the value alone makes the difference; the deletion that
    // follows makes the counts differ as well.
    copy.SetItem(0, 9);
    EXPECT_FALSE(copy.Equals(list));
    copy.Delete(0);
    EXPECT_FALSE(copy.Equals(list));

    TIntegerListEnumerator e = list.GetEnumerator();
    std::vector<int> seen;
    while (e.MoveNext()) seen.push_back(e.Current());
    EXPECT_EQ(seen, Values(list));

    // Only another integer list can be assigned.
    EXPECT_THROW(list.Assign(TPersistent()), EConvertError);
    TPersistent plain;
    EXPECT_THROW(list.AssignTo(plain), EConvertError);
}

TEST(IntegerList, StreamsThroughTheComponentStream) {
    TIntegerList list;
    list.SetMin(-100000);
    list.SetMax(100000);
    for (int v : {5, -1000, 99999, 0}) list.Add(v);
    std::stringstream stream;
    // Each integer has a size mark and then its bytes, lowest first: -100000 is 04 60 79 FE FF,
    // -1000 is 03 18 FC and 5 is 02 05. The list sits between 01 and 00, and a last 00 ends the
    // properties. The expected strings are given explicit lengths because they contain zero bytes,
    // at which a plain literal would be cut off.
    TWriter(stream).WriteProperties(list);
    // Names with their length, integers in their smallest form, the list framed, the end an empty name.
    const std::string expected = std::string("\x03Min\x04\x60\x79\xFE\xFF", 9) + std::string("\x03Max\x04\xA0\x86\x01\x00", 9) +
                                 std::string("\x08Integers\x01\x02\x05\x03\x18\xFC\x04\x9F\x86\x01\x00\x02\x00\x00\x00", 24);
    EXPECT_EQ(stream.str(), expected);

    TIntegerList read;
    // This value must be gone after reading, which shows that the stream replaces the content.
    read.Add(42);
    TReader(stream).ReadProperties(read);
    EXPECT_TRUE(read.Equals(list));
    EXPECT_EQ(read.Min(), -100000);
    EXPECT_EQ(read.Max(), 100000);

    // An empty list with no range stores only the end.
    std::stringstream empty;
    TIntegerList none;
    TWriter(empty).WriteProperties(none);
    // The single zero byte is the empty name that ends the properties; neither bounds nor list are
    // written.
    EXPECT_EQ(empty.str(), std::string(1, '\0'));

    // Damaged streams are read errors.
    for (const std::string& bad : {std::string("\x03Min\x04\x60", 6), std::string("\x03Foo\x02\x01\x00", 7),
                                   std::string("\x03Min\x01\x00", 6)}) {
        std::stringstream in(bad);
        TIntegerList target;
        EXPECT_THROW(TReader(in).ReadProperties(target), EReadError) << bad.size();
    }
}

}  // namespace
