// Framework base types (unit VornTypesU).
#pragma once

#include <atomic>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "VornClasses.h"

namespace vorn {

// ===============================================================================================================
// TThreadStringList: a string list behind a lock, for lines that several threads add, remove and read.
//
// A new list is sorted and ignores duplicates; a user that needs insertion order sets Sorted to False first.
// Every operation takes the lock once, forwards to the inner list and releases the lock, so each operation is atomic
// on its own. A sequence (trim, then insert) is atomic only inside LockList ... UnlockList; the lock is re-entrant, so
// the operations called in between take it again without blocking. Errors of the inner list pass through.
//
// Once the destructor has released the inner list, the operations find no list and return a neutral result (the one
// noted at each) instead of touching it; see the destructor for how the lock itself is kept safe.
// ===============================================================================================================
class TThreadStringList {
public:
    TThreadStringList();
    // Takes the lock (so it waits for an operation in flight and for a LockList holder's UnlockList), releases the
    // inner list, lets go of the lock, and then waits until no call is inside any operation any more before the lock
    // is destroyed. A call that was already waiting for the lock therefore gets it, finds no list and returns its
    // neutral result; nothing ever waits on, holds or releases a destroyed lock. Calls made after the destructor has
    // returned are, as for any object, the owner's error: the owner stops its users before it frees the list.
    // The destructor must not run on a thread that holds LockList.
    ~TThreadStringList();
    TThreadStringList(const TThreadStringList&) = delete;
    TThreadStringList& operator=(const TThreadStringList&) = delete;

    // Takes the lock and keeps it: True when taken, False (lock not kept) once the list is being destroyed.
    bool LockList();
    // Releases one hold of the lock; only after a LockList that returned True, on the same thread.
    void UnlockList();

    int Add(const std::wstring& S);  // -1 without list
    void AddStrings(const TStringList& AStrings);
    void Delete(int AIndex);
    void Clear();
    void Exchange(int AIndex1, int AIndex2);
    bool Find(const std::wstring& S, int& AIndex);  // False without list, AIndex unchanged
    void Insert(int AIndex, const std::wstring& S);
    int IndexOf(const std::wstring& S);          // -1 without list
    int IndexOfName(const std::wstring& AName);  // -1 without list
    void Sort();
    // The text (every line followed by CR LF) in a newly allocated, NUL-terminated buffer that the caller owns;
    // nullptr without list.
    std::unique_ptr<wchar_t[]> GetText();
    void LoadFromFile(const std::wstring& AFileName);
    void LoadFromStream(std::istream& AStream);
    void SaveToFile(const std::wstring& AFileName);
    void SaveToStream(std::ostream& AStream);

    // Properties of the inner list. Without list: Duplicates dupIgnore, Capacity 0, Count 0, Delimiter ',',
    // Sorted False, texts empty; setters do nothing.
    TDuplicates Duplicates();
    void SetDuplicates(TDuplicates ADuplicates);
    int Capacity();
    void SetCapacity(int ACapacity);
    std::wstring CommaText();
    void SetCommaText(const std::wstring& AText);
    int Count();
    wchar_t Delimiter();
    void SetDelimiter(wchar_t ADelimiter);
    std::wstring DelimitedText();
    void SetDelimitedText(const std::wstring& AText);
    std::wstring Text();
    void SetText(const std::wstring& AText);
    bool Sorted();
    void SetSorted(bool ASorted);  // setting the value it already has does nothing
    std::wstring Names(int AIndex);
    std::wstring Values(const std::wstring& AName);
    void SetValues(const std::wstring& AName, const std::wstring& AValue);
    std::wstring Strings(int AIndex);
    void SetStrings(int AIndex, const std::wstring& S);

private:
    class TAccess;

    std::unique_ptr<TStringList> FStringList;
    std::recursive_mutex FLock;
    std::atomic<int> FCallers{0};  // calls inside an operation; the destructor waits for none
};

// ===============================================================================================================

}  // namespace vorn
