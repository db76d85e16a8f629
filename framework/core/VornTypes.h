// Framework base types.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "VornClasses.h"
#include "VornLogRoutines.h"
#include "VornObject.h"
#include "VornSysUtils.h"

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

// ===============================================================================================================
// Base classes of the framework's classes: each platform root gains the same six log methods, which hand the message
// to the process-wide log with the object itself as the sender (so it is logged under the object's run-time class
// name). The log installs the routines they call (VornLogRoutines.h); without a log they do nothing.
// ===============================================================================================================
template <class TBase>
class TVornLogMethods : public TBase {
public:
    using TBase::TBase;

    // Information message; written when the log level is Information or Debug, or when forced.
    virtual void Log(const std::wstring& AMessage, bool AForce = false) const {
        logroutines::LogMessage(this, AMessage, AForce);
    }
    // Formats first (raising EConvertError for arguments that do not match), then calls Log through its slot.
    virtual void LogFmt(const std::wstring& AFormat, const TVarRecs& AArgs, bool AForce = false) const {
        Log(Format(AFormat, AArgs), AForce);
    }
    void LogFmt(const std::wstring& AFormat, std::initializer_list<TVarRec> AArgs, bool AForce = false) const {
        LogFmt(AFormat, TVarRecs(AArgs), AForce);
    }
    virtual void Warning(const std::wstring& AMessage) const { logroutines::LogWarning(this, AMessage); }
    // "AProcedure:AMessage", only at the Debug level.
    virtual void Debug(const std::wstring& AProcedure, const std::wstring& AMessage) const {
        logroutines::LogDebug(this, AProcedure, AMessage);
    }
    // "AErrorCode:AMessage", at every level.
    virtual void Error(const std::wstring& AMessage, int AErrorCode) const { logroutines::LogError(this, AMessage, AErrorCode); }
    // "[class] message" (with ". Stack Trace: ..." when one was recorded), AMessage in front when not blank.
    virtual void Error(const std::exception& AException, const std::wstring& AMessage = {}) const {
        logroutines::LogException(this, AException, AMessage);
    }
};

class TVornObject : public TVornLogMethods<TObject> {};
class TVornPersistent : public TVornLogMethods<TPersistent> {};
class TVornComponent : public TVornLogMethods<TComponent> {
public:
    using TVornLogMethods<TComponent>::TVornLogMethods;
};
class TVornDataSource : public TVornLogMethods<TDataSource> {
public:
    using TVornLogMethods<TDataSource>::TVornLogMethods;
};
class TVornCollection : public TVornLogMethods<TCollection> {};

// The framework's exception; it can write itself to the log as an error when created.
class EVornException : public Exception {
public:
    // With ALog, logs "0:AMessage" as an error under ASender's class name ("UNKNOWN" for nullptr).
    explicit EVornException(const std::wstring& AMessage, const TObject* ASender = nullptr, bool ALog = false);
    // The message formatted with the arguments; with ALog, that text is logged as above.
    static EVornException CreateFmt(const std::wstring& Msg, const TVarRecs& Args, const TObject* ASender = nullptr,
                                    bool ALog = false);
    // Always logs "AProcedure:AMessage" as a debug message (written only at the Debug level).
    static EVornException CreateDebug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage);
    static EVornException CreateDebug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage,
                                      const TVarRecs& Args);
    std::wstring ClassName() const override { return L"EVornException"; }
};

// A value outside the allowed range of a framework list.
VORN_DECLARE_EXCEPTION(EOutOfRange, EListError);

enum TVornValueType { vtUnknown, vtString, vtInteger, vtFloat, vtCurrency, vtTime, vtDate, vtDateTime, vtBoolean, vtPassword };

// Progress of a long operation: a percentage and a text; the handler sets ACancel to ask the operation to stop.
using TOnProgress = std::function<void(const TObject* ASender, int AProgress, const std::wstring& AMessage, bool& ACancel)>;

// A handler that is told only who calls it.
using TNotifyEvent = std::function<void(TObject* ASender)>;

class TFiler;
class TIntegerListEnumerator;

// ===============================================================================================================
// TIntegerList: a list of 32-bit integers with an optional allowed range, a duplicates policy and optional sorting,
// converted to and from text lines and stored through the component stream (VornStreaming.h).
//
// Range: when Min differs from Max, every value stored must lie within Min..Max; a value outside raises EOutOfRange
// "Value must be within %d..%d". Duplicates (checked by Add only): dupIgnore answers the existing entry's index,
// dupError raises EListError "Value %d already exists in the no duplicates list", dupAccept adds. A refused operation
// leaves the list unchanged; an index outside the list raises EListError "List index out of bounds (%d)".
//
// A sorted list is always in order. It takes each added value at its sorted place (a binary search and one move of
// the entries after it, so ascending values are appended), and Find and IndexOf search it by halving. The calls that
// name a position keep the order too: Insert and SetItem put their value at its sorted place (the index is still
// checked), and Exchange and Move leave a sorted list as it is, since the values already stand where the order puts
// them. An unsorted list that checks duplicates (dupIgnore, dupError) finds a value through a hash index of the last
// position of each value, kept by Add and rebuilt after the calls that move entries, so adding n values costs O(n).
// ===============================================================================================================
class TIntegerList : public TVornPersistent {
public:
    using const_iterator = std::vector<std::int32_t>::const_iterator;

    TIntegerList() = default;
    ~TIntegerList() override;

    // By halving, for a sorted list: True when AValue is held. AIndex is its position (the first of equal values)
    // or, when not held, the position where it would go.
    virtual bool Find(std::int32_t AValue, int& AIndex) const;
    // Sorted: the entry at AIndex is replaced by AValue at its sorted place.
    virtual void SetItem(int AIndex, std::int32_t AValue);
    // Sorts ascending (equal values are indistinguishable, so their order does not matter).
    virtual void Sort();
    // Appends AValue (in a sorted list at its sorted place) and answers its index (in a sorted list, the first
    // of equal values; unsorted, the last).
    virtual int Add(std::int32_t AValue);
    virtual void AddIntegers(const TIntegerList& AList);
    // Each line as an integer. With ASkipInvalid a line that is no integer, out of range or a refused duplicate is
    // skipped; without it a line that is no integer adds ADefault and errors are raised.
    virtual void AddStrings(const TStringList& AList, std::int32_t ADefault, bool ASkipInvalid);
    // AList split at every ASeperator (letters in either case), then as AddStrings.
    virtual void AddString(const std::wstring& AList, const std::wstring& ASeperator, std::int32_t ADefault,
                           bool ASkipInvalid);
    virtual void Clear();
    virtual void Delete(int AIndex);
    // Sorted: the indexes are checked and the list stays as it is.
    virtual void Exchange(int AIndex1, int AIndex2);
    // The last position of N in an unsorted list, the first in a sorted one; -1 when not held.
    virtual int IndexOf(std::int32_t N) const;
    // Sorted: AIndex is checked (0 .. Count) and the value goes to its sorted place (after equal values).
    virtual void Insert(int AIndex, std::int32_t AValue);
    // Sorted: the indexes are checked and the list stays as it is.
    virtual void Move(int ACurIndex, int ANewIndex);

    // From another integer list: Clear, then AddIntegers (this list's range, duplicate and sorting rules apply;
    // they are not copied). Any other source raises EConvertError.
    void Assign(const TPersistent& ASource) override;
    // Only into a string list (AssignTo(TStringList&)); any other destination raises EConvertError (the base's).
    using TVornPersistent::AssignTo;
    // Clears ADest and adds every value in decimal.
    void AssignTo(TStringList& ADest) const;
    // "Min" and "Max" when not 0, "Integers" when not empty; reading "Integers" clears the list and adds each value.
    void DefineProperties(TFiler& AFiler) override;

    TIntegerListEnumerator GetEnumerator() const;
    const_iterator begin() const { return FList.begin(); }
    const_iterator end() const { return FList.end(); }
    // The same values at the same positions.
    bool Equals(const TIntegerList& AList) const { return FList == AList.FList; }
    // The values in decimal, joined by ASeperator.
    std::wstring AsString(const std::wstring& ASeperator) const;

    std::int32_t Items(int AIndex) const { return GetItem(AIndex); }
    std::int32_t operator[](int AIndex) const { return GetItem(AIndex); }
    int Count() const noexcept { return static_cast<int>(FList.size()); }
    TDuplicates Duplicates() const noexcept { return FDuplicates; }
    void SetDuplicates(TDuplicates AValue) noexcept { FDuplicates = AValue; }
    // Refused with EOutOfRange ("Unable to set new minimum value.\rList contains values below %d") while a value
    // below it is held; raises Max to it when Max is smaller. SetMax mirrors it.
    std::int32_t Min() const noexcept { return FMin; }
    void SetMin(std::int32_t AValue);
    std::int32_t Max() const noexcept { return FMax; }
    void SetMax(std::int32_t AValue);
    bool Sorted() const noexcept { return FSorted; }
    // True sorts the list first; False only clears the mark.
    void SetSorted(bool AValue);

protected:
    std::int32_t GetItem(int AIndex) const;

private:
    void CheckIndex(int AIndex, int ACount) const;
    void CheckRange(std::int32_t AValue) const;
    // The position where AValue goes in the sorted list, after any equal values.
    std::size_t SortedPlace(std::int32_t AValue) const;
    // The index of the unsorted list's values (rebuilt when stale) and its end.
    void UpdateIndex();
    void DropIndex() noexcept;

    std::vector<std::int32_t> FList;
    // Unsorted lists: value -> its last position; valid only while FIndexValid (never used for a sorted list).
    std::unordered_map<std::int32_t, int> FIndex;
    bool FIndexValid = false;
    TDuplicates FDuplicates = dupIgnore;
    std::int32_t FMin = 0;
    std::int32_t FMax = 0;
    bool FSorted = false;
};

class TIntegerListEnumerator : public TObject {
public:
    explicit TIntegerListEnumerator(const TIntegerList& AList) : FList(AList) {}
    bool MoveNext();
    std::int32_t GetCurrent() const { return FList[FIndex]; }
    std::int32_t Current() const { return GetCurrent(); }

private:
    int FIndex = -1;
    const TIntegerList& FList;
};

// ===============================================================================================================
// TVornThreadTimer: a thread that calls its handler on the main thread (through Synchronize) right after it starts
// and then after every pause of ATimeout milliseconds, until Terminate.
//
// The thread owns the timer: Create starts it, and the timer frees itself when its thread ends. Terminate (from any
// thread, also from inside the handler) ends the current pause at once, no tick starts after it, and the caller drops
// its pointer right after. An exception of the handler is swallowed and the ticks go on.
// ===============================================================================================================
class TVornThreadTimer : public TObject {
public:
    static TVornThreadTimer* Create(TNotifyEvent AOnTimer, int ATimeout);
    void Terminate();

    // True while the thread runs its loop.
    bool Active() const noexcept { return FActive.load(); }
    int Timeout() const noexcept { return FTimeout; }
    // Timer threads that have not yet ended, in the whole process.
    static int RunningThreads();

private:
    TVornThreadTimer(TNotifyEvent AOnTimer, int ATimeout);
    ~TVornThreadTimer() override;
    void Execute();
    void Tick();
    bool Terminated();

    std::atomic<bool> FActive{false};
    std::mutex FLock;
    std::condition_variable FTerminateEvent;
    bool FTerminated = false;  // guarded by FLock
    TNotifyEvent FOnTimer;
    int FTimeout;
};

// ===============================================================================================================
// TApplicationVersionDetails: a four-part version number (major.minor.release.build).
// ===============================================================================================================
class TApplicationVersionDetails : public TVornComponent {
public:
    using TVornComponent::TVornComponent;

    int MajorVersion() const { return FMajorVersion; }
    void SetMajorVersion(int AValue) { FMajorVersion = AValue; }
    int MinorVersion() const { return FMinorVersion; }
    void SetMinorVersion(int AValue) { FMinorVersion = AValue; }
    int ReleaseVersion() const { return FReleaseVersion; }
    void SetReleaseVersion(int AValue) { FReleaseVersion = AValue; }
    int BuildVersion() const { return FBuildVersion; }
    void SetBuildVersion(int AValue) { FBuildVersion = AValue; }
    // "1.2.3.4"; writing parses dotted text: missing or unreadable segments read 0, segments after the fourth are
    // ignored.
    std::wstring Version() const { return AsString(); }
    void SetVersion(const std::wstring& AValue);

    void Reset();
    std::wstring AsString() const;
    // True when this version is not newer than ACompareVersion; each pair of numbers is weighted by 1000
    // (major * 1000 + minor, then release * 1000 + build).
    bool IsCurrent(const std::wstring& ACompareVersion) const;

private:
    int FMajorVersion = 0;
    int FMinorVersion = 0;
    int FReleaseVersion = 0;
    int FBuildVersion = 0;
};

}  // namespace vorn
