/*
 * Tests a string list that guards its operations with a lock which callers can also hold over
 * several calls. The first tests check on one thread that the list behaves as a sorted or unsorted
 * string list; the later ones check the lock with real threads. A sequence that must not be
 * interrupted runs between LockList and UnlockList, and each successful LockList needs its own
 * release. Thread bodies are noexcept and report through variables that the test examines, in most
 * cases after joining.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VornTypes.h"

using namespace vorn;

TEST(ThreadStringList, NewListIsSortedAndIgnoresDuplicates) {
    TThreadStringList list;
    EXPECT_TRUE(list.Sorted());
    EXPECT_EQ(list.Duplicates(), dupIgnore);
    // Add returns the position of the text: "a" sorts before "b" and takes 0, and the repeated "b"
    // is not stored but reports the existing entry, now at 1.
    EXPECT_EQ(list.Add(L"b"), 0);
    EXPECT_EQ(list.Add(L"a"), 0);
    EXPECT_EQ(list.Add(L"b"), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), L"a");
    EXPECT_EQ(list.Strings(1), L"b");
    int index = -1;
    EXPECT_TRUE(list.Find(L"B", index));
    EXPECT_EQ(index, 1);
    // After a failed search the index is the place where the text would be inserted: "ab" belongs
    // between "a" and "b", so it is 1.
    EXPECT_FALSE(list.Find(L"ab", index));
    EXPECT_EQ(index, 1);
}

TEST(ThreadStringList, UnsortedListInsertsWhereAsked) {
    TThreadStringList list;
    list.SetSorted(false);
    list.Add(L"c");
    list.Add(L"a");
    list.Insert(0, L"z");
    EXPECT_EQ(list.Text(), L"z\r\nc\r\na\r\n");
    // The lines z, c, a become a, c, z, and deleting the middle one leaves a, z.
    list.Exchange(0, 2);
    list.Delete(1);
    EXPECT_EQ(list.CommaText(), L"a,z");
    list.SetSorted(true);
    // Setting the same state again must leave the list as it is.
    list.SetSorted(true);
    EXPECT_EQ(list.CommaText(), L"a,z");
    // A sorted list chooses the positions itself, so inserting at a given one is refused.
    EXPECT_THROW(list.Insert(0, L"y"), EStringListError) << "errors of the inner list pass through";
}

TEST(ThreadStringList, ForwardsPropertiesAndTexts) {
    TThreadStringList list;
    list.SetDuplicates(dupError);
    // Texts are compared without regard to case, so "x" and "X" count as duplicates.
    EXPECT_THROW(list.SetCommaText(L"x,X"), EStringListError);
    list.SetDuplicates(dupAccept);
    // The list is still sorted, so "j=1 1" moves to the front and the first "k" is found at 1. The
    // quotes keep the blank inside one entry.
    list.SetCommaText(L"k=2,\"j=1 1\",k=2");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Names(0), L"j");
    EXPECT_EQ(list.Values(L"J"), L"1 1");
    EXPECT_EQ(list.IndexOfName(L"k"), 1);
    // Setting an empty value removes the whole entry and does not leave "j=" behind.
    list.SetValues(L"j", L"");
    EXPECT_EQ(list.IndexOf(L"j=1 1"), -1);

    list.SetDelimiter(L';');
    EXPECT_EQ(list.Delimiter(), L';');
    list.SetDelimitedText(L"b;a");
    EXPECT_EQ(list.DelimitedText(), L"a;b");
    // A bare line feed is accepted as a line break on input, while the text handed out ends each
    // line with CR LF.
    list.SetText(L"t2\nt1");
    std::unique_ptr<wchar_t[]> text = list.GetText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), L"t1\r\nt2\r\n");

    list.SetSorted(false);
    list.SetStrings(0, L"first");
    EXPECT_EQ(list.Strings(0), L"first");
    list.SetCapacity(50);
    EXPECT_EQ(list.Capacity(), 50);
    TStringList more{L"m1", L"m2"};
    list.AddStrings(more);
    // Sorts once without turning the sorted state on; the added lines stood behind "t2" until now.
    list.Sort();
    EXPECT_EQ(list.CommaText(), L"first,m1,m2,t2");

    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    list.SaveToStream(stream);
    TThreadStringList copy;
    copy.LoadFromStream(stream);
    EXPECT_EQ(copy.CommaText(), L"first,m1,m2,t2");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(ThreadStringList, EveryOperationLeavesTheLockFree) {
    TThreadStringList list;
    list.Add(L"present");
    EXPECT_EQ(list.IndexOf(L"missing"), -1);
    EXPECT_THROW(list.Delete(5), EStringListError);
    EXPECT_THROW(list.Strings(-1), EStringListError);

    // A lock left held by this thread would block the other one here (and the test would never end).
    bool taken = false;
    // The check needs a second thread: the lock is reentrant, so this thread would get it even if
    // an operation above had failed to release it.
    std::thread other([&]() noexcept {
        taken = list.LockList();
        if (taken) list.UnlockList();
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(ThreadStringList, LockIsReentrantForTheHolder) {
    TThreadStringList list;
    ASSERT_TRUE(list.LockList());
    ASSERT_TRUE(list.LockList());
    // Add and Count take the lock themselves, so they work here only because the holder may enter
    // again.
    list.Add(L"inside");
    EXPECT_EQ(list.Count(), 1);
    list.UnlockList();
    list.UnlockList();

    bool taken = false;
    std::thread other([&]() noexcept {
        taken = list.LockList();
        if (taken) list.UnlockList();
    });
    other.join();
    EXPECT_TRUE(taken) << "two holds, two releases";
}

// The log's use: several threads trim the list to a limit and insert their line at the top, each sequence under
// LockList, while another thread reads. Without a working lock the list outgrows the limit, a line does not stay on
// top while its writer holds the lock, or (under a sanitizer) the list is raced.
TEST(ThreadStringList, TrimThenInsertUnderLockListFromManyThreads) {
    constexpr int Writers = 4, PerWriter = 1500, Limit = 50;
    TThreadStringList list;
    list.SetSorted(false);
    std::atomic<int> faults{0};
    std::atomic<bool> writing{true};

    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([&, w]() noexcept {
            for (int i = 0; i < PerWriter; ++i) {
                const std::wstring line = L"w" + std::to_wstring(w) + L"_" + std::to_wstring(i);
                if (!list.LockList()) {
                    ++faults;
                    return;
                }
                while (list.Count() > Limit) list.Delete(list.Count() - 1);
                list.Insert(0, line);
                // Trimming leaves at most 50 lines and the insertion adds one, so 51 is the most a
                // writer may see before it releases the lock.
                if (list.Count() > Limit + 1 || list.Strings(0) != line) ++faults;
                list.UnlockList();
            }
        });
    }
    std::thread reader([&]() noexcept {
        while (writing) {
            const std::wstring text = list.Text();
            // Each line ends with a line break, so a text that ends otherwise was read in the
            // middle of a change.
            if (!text.empty() && text.back() != L'\n') ++faults;
            list.IndexOf(L"w0_0");
        }
    });
    for (auto& t : threads) t.join();
    // Cleared only after the writers are joined, so the reader overlaps with all their work and
    // then ends.
    writing = false;
    reader.join();

    EXPECT_EQ(faults.load(), 0);
    // The 6000 insertions far exceed the limit, and nothing trims after the last one, so exactly
    // 51 lines remain.
    EXPECT_EQ(list.Count(), Limit + 1);
    // Thread and counter make each line unique, so a repeated line here would mean a damaged list.
    std::set<std::wstring> distinct;
    for (int i = 0; i < list.Count(); ++i) distinct.insert(list.Strings(i));
    EXPECT_EQ(static_cast<int>(distinct.size()), Limit + 1);
}

TEST(ThreadStringList, ConcurrentAddsAndDeletesOnASortedListLoseNothing) {
    constexpr int Threads = 4, PerThread = 2000;
    TThreadStringList list;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t]() noexcept {
            // All threads start together, so that their operations really overlap.
            ++ready;
            while (ready.load() < Threads) std::this_thread::yield();
            for (int i = 0; i < PerThread; ++i) {
                const std::wstring keep = L"k" + std::to_wstring(t) + L"n" + std::to_wstring(i);
                const std::wstring drop = L"d" + std::to_wstring(t) + L"n" + std::to_wstring(i);
                list.Add(keep);
                list.Add(drop);
                // Search and deletion need one common hold: between two separate calls another
                // thread could add a line and shift the index, and the wrong entry would go.
                if (list.LockList()) {
                    const int at = list.IndexOf(drop);
                    if (at >= 0) list.Delete(at);
                    list.UnlockList();
                }
            }
        });
    }
    for (auto& t : threads) t.join();

    // Only the "k" lines remain, 4 * 2000 = 8000; a lost addition or a wrong deletion changes the
    // count.
    EXPECT_EQ(list.Count(), Threads * PerThread);
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < PerThread; i += 97) {
            EXPECT_GE(list.IndexOf(L"k" + std::to_wstring(t) + L"n" + std::to_wstring(i)), 0);
            EXPECT_EQ(list.IndexOf(L"d" + std::to_wstring(t) + L"n" + std::to_wstring(i)), -1);
        }
}

// The destructor takes the lock: it cannot free the list under a thread that holds LockList.
TEST(ThreadStringList, DestructionWaitsForTheLockHolder) {
    auto owned = std::make_unique<TThreadStringList>();
    TThreadStringList* list = owned.get();
    ASSERT_TRUE(list->LockList());
    std::atomic<bool> destroyed{false};
    // The thread takes over ownership, and the raw pointer above stays usable only as long as the
    // destructor is held back.
    std::thread destroyer([&destroyed, owned = std::move(owned)]() mutable noexcept {
        owned.reset();
        destroyed = true;
    });
    // Give the destroyer every chance to run; it must still be waiting for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(destroyed.load());
    EXPECT_EQ(list->Add(L"still usable"), 0);
    EXPECT_EQ(list->Count(), 1);
    // From here on the list may be gone at any moment, so nothing below may use the pointer.
    list->UnlockList();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
}
