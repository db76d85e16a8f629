// Framework base types (unit VornTypesU).
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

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
