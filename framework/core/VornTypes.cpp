/*
 * Implements a lock-guarded string list, an exception that can log itself, a four-part version
 * number, an integer list with optional bounds and order, and a timer with its own thread. The
 * string list's data methods share a scoped hold that counts callers, which lets the destructor
 * wait for them. The integer list finds values by halving when sorted and otherwise through an
 * index that is built on demand and dropped when positions change. The timer's thread owns it:
 * Create starts the thread, Execute alternates ticks and timed waits, and Terminate ends the loop,
 * after which the thread frees the timer.
 */
#include "VornTypes.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "VornStreaming.h"
#include "VornSync.h"

namespace vorn {

// ===============================================================================================================
// TThreadStringList

// One operation's hold: counts the call in before taking the lock and out after releasing it, so that the destructor
// can wait for the last caller to be done with the lock.
class TThreadStringList::TAccess {
public:
    explicit TAccess(TThreadStringList& AOwner) : FOwner(AOwner) {
        FOwner.FCallers.fetch_add(1);
        try {
            FOwner.FLock.lock();
        } catch (...) {
            // A constructor that throws gets no destructor call, so the count must be taken back
            // by hand; otherwise the owner's destructor would wait forever.
            FOwner.FCallers.fetch_sub(1);
            throw;
        }
    }
    TAccess(const TAccess&) = delete;
    TAccess& operator=(const TAccess&) = delete;
    ~TAccess() {
        FOwner.FLock.unlock();
        FOwner.FCallers.fetch_sub(1);  // the last touch of the object
    }
    // Null once the owner's destructor has taken the list away. A call that was waiting for the
    // lock at that time still gets in, so the methods test this before they use the list.
    TStringList* List() const { return FOwner.FStringList.get(); }

private:
    TThreadStringList& FOwner;
};

// Starts sorted with duplicates ignored, so a text added twice is kept once. No lock is needed, as
// no other thread can know the object yet.
TThreadStringList::TThreadStringList() : FStringList(std::make_unique<TStringList>()) {
    FStringList->SetSorted(true);
    FStringList->SetDuplicates(dupIgnore);
}

// Ends in three steps: take the list out under the lock, free it, then wait until the caller count
// is zero. The mutex must outlive the last unlock, and the count shows when that has returned.
TThreadStringList::~TThreadStringList() {
    std::unique_ptr<TStringList> list;
    {
        std::lock_guard<std::recursive_mutex> hold(FLock);
        list = std::move(FStringList);
    }
    // The lock is already released at this point. Waiting for the callers while still holding it
    // would hang, because those queued on the lock could never finish.
    list.reset();
    while (FCallers.load() != 0) std::this_thread::yield();
}

// On true the lock stays with the calling thread, which must call UnlockList itself. On false
// nothing is held and UnlockList must not be called. The mutex is recursive, so the holder can use
// the other methods in between.
bool TThreadStringList::LockList() {
    FCallers.fetch_add(1);
    try {
        FLock.lock();
    } catch (...) {
        FCallers.fetch_sub(1);
        throw;
    }
    const bool kept = FStringList != nullptr;  // the hold stays with the caller
    if (!kept) FLock.unlock();
    // The count covers only the call itself. While the caller keeps the lock, it is the lock that
    // holds the destructor back.
    FCallers.fetch_sub(1);
    return kept;
}

void TThreadStringList::UnlockList() {
    // Counted before the unlock, since the destructor may get the lock the moment it is free and
    // must still wait for this call to leave the mutex.
    FCallers.fetch_add(1);
    FLock.unlock();
    FCallers.fetch_sub(1);
}

int TThreadStringList::Add(const std::wstring& S) {
    TAccess access(*this);
    // When the list is gone, changes do nothing and reads answer a neutral value, here -1 for no
    // position.
    return access.List() ? access.List()->Add(S) : -1;
}

void TThreadStringList::AddStrings(const TStringList& AStrings) {
    TAccess access(*this);
    if (access.List()) access.List()->AddStrings(AStrings);
}

void TThreadStringList::Delete(int AIndex) {
    TAccess access(*this);
    if (access.List()) access.List()->Delete(AIndex);
}

void TThreadStringList::Clear() {
    TAccess access(*this);
    if (access.List()) access.List()->Clear();
}

void TThreadStringList::Exchange(int AIndex1, int AIndex2) {
    TAccess access(*this);
    if (access.List()) access.List()->Exchange(AIndex1, AIndex2);
}

bool TThreadStringList::Find(const std::wstring& S, int& AIndex) {
    TAccess access(*this);
    // AIndex is left as it was when the list is gone.
    return access.List() ? access.List()->Find(S, AIndex) : false;
}

void TThreadStringList::Insert(int AIndex, const std::wstring& S) {
    TAccess access(*this);
    if (access.List()) access.List()->Insert(AIndex, S);
}

int TThreadStringList::IndexOf(const std::wstring& S) {
    TAccess access(*this);
    return access.List() ? access.List()->IndexOf(S) : -1;
}

int TThreadStringList::IndexOfName(const std::wstring& AName) {
    TAccess access(*this);
    return access.List() ? access.List()->IndexOfName(AName) : -1;
}

void TThreadStringList::Sort() {
    TAccess access(*this);
    if (access.List()) access.List()->Sort();
}

// Makes a separate copy under the lock, which the caller owns and later changes do not touch. One
// line "ab" has the text "ab" plus CR LF, so the buffer holds five characters with the final NUL.
// Null means that the list is gone, not that it is empty.
std::unique_ptr<wchar_t[]> TThreadStringList::GetText() {
    TAccess access(*this);
    if (!access.List()) return nullptr;
    const std::wstring text = access.List()->Text();
    auto buffer = std::make_unique<wchar_t[]>(text.size() + 1);  // zero-filled, so NUL-terminated
    std::copy(text.begin(), text.end(), buffer.get());
    return buffer;
}

void TThreadStringList::LoadFromFile(const std::wstring& AFileName) {
    TAccess access(*this);
    // The lock is held for the whole read, so other threads wait until the file is done.
    if (access.List()) access.List()->LoadFromFile(AFileName);
}

void TThreadStringList::LoadFromStream(std::istream& AStream) {
    TAccess access(*this);
    if (access.List()) access.List()->LoadFromStream(AStream);
}

void TThreadStringList::SaveToFile(const std::wstring& AFileName) {
    TAccess access(*this);
    if (access.List()) access.List()->SaveToFile(AFileName);
}

void TThreadStringList::SaveToStream(std::ostream& AStream) {
    TAccess access(*this);
    if (access.List()) access.List()->SaveToStream(AStream);
}

TDuplicates TThreadStringList::Duplicates() {
    TAccess access(*this);
    return access.List() ? access.List()->Duplicates() : dupIgnore;
}

void TThreadStringList::SetDuplicates(TDuplicates ADuplicates) {
    TAccess access(*this);
    if (access.List()) access.List()->SetDuplicates(ADuplicates);
}

int TThreadStringList::Capacity() {
    TAccess access(*this);
    return access.List() ? access.List()->Capacity() : 0;
}

void TThreadStringList::SetCapacity(int ACapacity) {
    TAccess access(*this);
    if (access.List()) access.List()->SetCapacity(ACapacity);
}

std::wstring TThreadStringList::CommaText() {
    TAccess access(*this);
    return access.List() ? access.List()->CommaText() : std::wstring();
}

void TThreadStringList::SetCommaText(const std::wstring& AText) {
    TAccess access(*this);
    if (access.List()) access.List()->SetCommaText(AText);
}

// The number can be out of date as soon as it is returned. A loop over indexes has to hold
// LockList around both the count and the reads.
int TThreadStringList::Count() {
    TAccess access(*this);
    return access.List() ? access.List()->Count() : 0;
}

wchar_t TThreadStringList::Delimiter() {
    TAccess access(*this);
    return access.List() ? access.List()->Delimiter() : L',';
}

void TThreadStringList::SetDelimiter(wchar_t ADelimiter) {
    TAccess access(*this);
    if (access.List()) access.List()->SetDelimiter(ADelimiter);
}

std::wstring TThreadStringList::DelimitedText() {
    TAccess access(*this);
    return access.List() ? access.List()->DelimitedText() : std::wstring();
}

void TThreadStringList::SetDelimitedText(const std::wstring& AText) {
    TAccess access(*this);
    if (access.List()) access.List()->SetDelimitedText(AText);
}

std::wstring TThreadStringList::Text() {
    TAccess access(*this);
    return access.List() ? access.List()->Text() : std::wstring();
}

void TThreadStringList::SetText(const std::wstring& AText) {
    TAccess access(*this);
    if (access.List()) access.List()->SetText(AText);
}

bool TThreadStringList::Sorted() {
    TAccess access(*this);
    return access.List() ? access.List()->Sorted() : false;
}

void TThreadStringList::SetSorted(bool ASorted) {
    TAccess access(*this);
    if (access.List()) access.List()->SetSorted(ASorted);
}

std::wstring TThreadStringList::Names(int AIndex) {
    TAccess access(*this);
    return access.List() ? access.List()->Names(AIndex) : std::wstring();
}

std::wstring TThreadStringList::Values(const std::wstring& AName) {
    TAccess access(*this);
    return access.List() ? access.List()->Values(AName) : std::wstring();
}

void TThreadStringList::SetValues(const std::wstring& AName, const std::wstring& AValue) {
    TAccess access(*this);
    if (access.List()) access.List()->SetValues(AName, AValue);
}

std::wstring TThreadStringList::Strings(int AIndex) {
    TAccess access(*this);
    // The returned string is built before the hold ends, so the caller gets its own copy.
    return access.List() ? access.List()->Strings(AIndex) : std::wstring();
}

void TThreadStringList::SetStrings(int AIndex, const std::wstring& S) {
    TAccess access(*this);
    if (access.List()) access.List()->SetStrings(AIndex, S);
}

// ===============================================================================================================

// ===============================================================================================================
// EVornException

EVornException::EVornException(const std::wstring& AMessage, const TObject* ASender, bool ALog) : Exception(AMessage) {
    // Logging happens at construction, so an exception that is created but not thrown is logged as
    // well.
    if (ALog) logroutines::LogError(ASender, AMessage, 0);
}

EVornException EVornException::CreateFmt(const std::wstring& Msg, const TVarRecs& Args, const TObject* ASender, bool ALog) {
    return EVornException(Format(Msg, Args), ASender, ALog);
}

// Logs the message and returns the exception; throwing it is up to the caller. The sender and
// procedure go only into the log entry.
EVornException EVornException::CreateDebug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage) {
    logroutines::LogDebug(ASender, AProcedure, AMessage);
    return EVornException(AMessage);
}

EVornException EVornException::CreateDebug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage,
                                           const TVarRecs& Args) {
    return CreateDebug(ASender, AProcedure, Format(AMessage, Args));
}

// ===============================================================================================================
// TApplicationVersionDetails

void TApplicationVersionDetails::Reset() { FMajorVersion = FMinorVersion = FReleaseVersion = FBuildVersion = 0; }

std::wstring TApplicationVersionDetails::AsString() const {
    return IntToStr(FMajorVersion) + L"." + IntToStr(FMinorVersion) + L"." + IntToStr(FReleaseVersion) + L"." +
           IntToStr(FBuildVersion);
}

void TApplicationVersionDetails::SetVersion(const std::wstring& AValue) {
    Reset();
    int* const fields[] = {&FMajorVersion, &FMinorVersion, &FReleaseVersion, &FBuildVersion};
    std::size_t next = 0;
    std::wstring segment;
    // The added dot closes the last part, which would otherwise never be stored.
    for (wchar_t c : AValue + L".") {
        if (c != L'.') {
            segment.push_back(c);
            continue;
        }
        if (next < 4) *fields[next++] = StrToIntDef(segment, 0);
        segment.clear();
    }
}

bool TApplicationVersionDetails::IsCurrent(const std::wstring& ACompareVersion) const {
    TApplicationVersionDetails other;
    other.SetVersion(ACompareVersion);
    Debug(L"IsCurrent", AsString() + L" <> " + other.AsString());
    // Two parts are packed into one number, which keeps their order as long as the lower part
    // stays within 0..999. The wide type keeps the product from overflowing.
    const long long a = static_cast<long long>(FMajorVersion) * 1000 + FMinorVersion;
    const long long b = static_cast<long long>(other.FMajorVersion) * 1000 + other.FMinorVersion;
    if (a != b) return a < b;
    return static_cast<long long>(other.FReleaseVersion) * 1000 + other.FBuildVersion >=
           static_cast<long long>(FReleaseVersion) * 1000 + FBuildVersion;
}

// ===============================================================================================================
// TIntegerList

TIntegerList::~TIntegerList() { Clear(); }

// The limit is passed in because Insert allows one position more than the other methods.
void TIntegerList::CheckIndex(int AIndex, int ACount) const {
    if (AIndex < 0 || AIndex >= ACount) throw EListError(Format(L"List index out of bounds (%d)", {AIndex}));
}

void TIntegerList::CheckRange(std::int32_t AValue) const {
    // Equal bounds mean that there is no limit, so with both at 0 every value passes.
    if (FMin != FMax && (AValue < FMin || AValue > FMax))
        throw EOutOfRange(Format(L"Value must be within %d..%d", {FMin, FMax}));
}

std::int32_t TIntegerList::GetItem(int AIndex) const {
    CheckIndex(AIndex, Count());
    return FList[static_cast<std::size_t>(AIndex)];
}

// AIndex is set even when nothing is found, to the place where the value would go. In 2, 4, 4, 9
// the value 4 gives 1 and true, and 5 gives 3 and false. The list must be sorted.
bool TIntegerList::Find(std::int32_t AValue, int& AIndex) const {
    const auto at = std::lower_bound(FList.begin(), FList.end(), AValue);
    AIndex = static_cast<int>(at - FList.begin());
    return at != FList.end() && *at == AValue;
}

// The place behind equal values, where Find gives the one before them: for 4 in 2, 4, 4, 9 this is
// 3.
std::size_t TIntegerList::SortedPlace(std::int32_t AValue) const {
    return static_cast<std::size_t>(std::upper_bound(FList.begin(), FList.end(), AValue) - FList.begin());
}

void TIntegerList::UpdateIndex() {
    if (FIndexValid) return;
    FIndex.clear();
    FIndex.reserve(FList.size());
    // Later positions overwrite earlier ones, so a repeated value maps to its last position: 5, 7,
    // 5 gives 2 for the value 5.
    for (std::size_t i = 0; i < FList.size(); ++i) FIndex[FList[i]] = static_cast<int>(i);
    FIndexValid = true;
}

void TIntegerList::DropIndex() noexcept {
    FIndexValid = false;
}

void TIntegerList::SetItem(int AIndex, std::int32_t AValue) {
    CheckIndex(AIndex, Count());
    CheckRange(AValue);
    const auto at = FList.begin() + AIndex;
    if (!FSorted) {
        *at = AValue;
        DropIndex();
        return;
    }
    // The entry moves to the new value's place: the ones in between shift by one.
    const auto place = FList.begin() + static_cast<std::ptrdiff_t>(SortedPlace(AValue));
    // SortedPlace still counts the old entry, so a move to the right ends one place earlier. In 1,
    // 3, 5, 7 setting item 0 to 6 gives place 3; the rotation makes 3, 5, 1, 7 and the write at 2
    // gives 3, 5, 6, 7.
    if (place > at) {
        std::rotate(at, at + 1, place);
        *(place - 1) = AValue;
    } else {
        // In a move to the left, setting item 3 of 1, 3, 5, 7 to 2 gives place 1; the rotation
        // makes 1, 7, 3, 5 and the write gives 1, 2, 3, 5.
        std::rotate(place, at, at + 1);
        *place = AValue;
    }
}

void TIntegerList::Sort() {
    std::sort(FList.begin(), FList.end());
    DropIndex();
}

int TIntegerList::Add(std::int32_t AValue) {
    if (FDuplicates != dupAccept) {
        // Builds the index once, so that a run of additions does not search the whole list for
        // each value.
        if (!FSorted) UpdateIndex();
        const int existing = IndexOf(AValue);
        if (existing >= 0) {
            // An ignored duplicate returns the position of the value already there, before the
            // range is tested.
            if (FDuplicates == dupIgnore) return existing;
            throw EListError(Format(L"Value %d already exists in the no duplicates list", {AValue}));
        }
    }
    CheckRange(AValue);
    if (!FSorted) {
        FList.push_back(AValue);
        const int at = Count() - 1;
        // Appending moves no other entry, and the new position is the last one for its value, so a
        // valid index can be updated in place.
        if (FIndexValid) FIndex[AValue] = at;
        return at;
    }
    int at = 0;
    // Only the position matters here; whether the value was found is of no interest, because
    // refused duplicates were dealt with above.
    Find(AValue, at);
    FList.insert(FList.begin() + at, AValue);
    return at;
}

void TIntegerList::AddIntegers(const TIntegerList& AList) {
    if (&AList == this) {
        // Add can reallocate the vector it would be reading from, which would leave the loop with
        // invalid iterators, so the list's own values are copied first.
        const std::vector<std::int32_t> copy = FList;
        for (const std::int32_t v : copy) Add(v);
        return;
    }
    for (const std::int32_t v : AList.FList) Add(v);
}

// Without ASkipInvalid a line that is no number adds ADefault, and an exception from Add ends the
// loop with the earlier lines already in the list.
void TIntegerList::AddStrings(const TStringList& AList, std::int32_t ADefault, bool ASkipInvalid) {
    for (const std::wstring& line : AList) {
        if (!ASkipInvalid) {
            Add(StrToIntDef(line, ADefault));
            continue;
        }
        int value = 0;
        if (!TryStrToInt(line, value)) continue;
        try {
            Add(value);
        } catch (const EListError&) {
            // out of range or a refused duplicate: skipped
        }
    }
}

void TIntegerList::AddString(const std::wstring& AList, const std::wstring& ASeperator, std::int32_t ADefault,
                             bool ASkipInvalid) {
    std::wstring text;
    // An empty separator must not reach the search below: it would be found at the same position
    // again and again. The text is then read line by line as it stands.
    if (ASeperator.empty()) {
        text = AList;
    } else {
        const std::wstring haystack = UpperCase(AList), needle = UpperCase(ASeperator);
        std::size_t start = 0;
        for (;;) {
            const std::size_t at = haystack.find(needle, start);
            if (at == std::wstring::npos) break;
            text.append(AList, start, at - start).append(L"\r\n");
            start = at + needle.size();
        }
        text.append(AList, start, std::wstring::npos);
    }
    TStringList lines;
    lines.SetText(text);
    AddStrings(lines, ADefault, ASkipInvalid);
}

void TIntegerList::Clear() {
    FList.clear();
    FList.shrink_to_fit();
    FIndex = {};
    DropIndex();
}

void TIntegerList::Delete(int AIndex) {
    CheckIndex(AIndex, Count());
    FList.erase(FList.begin() + AIndex);
    // Positions behind the removed entry shift down by one, which makes the stored ones wrong.
    DropIndex();
}

void TIntegerList::Exchange(int AIndex1, int AIndex2) {
    CheckIndex(AIndex1, Count());
    CheckIndex(AIndex2, Count());
    // In a sorted list the values already stand where the order puts them.
    if (FSorted) return;
    std::swap(FList[static_cast<std::size_t>(AIndex1)], FList[static_cast<std::size_t>(AIndex2)]);
    DropIndex();
}

int TIntegerList::IndexOf(std::int32_t N) const {
    // With repeated values a sorted list answers the first position, and an unsorted one the last.
    if (FSorted) {
        int at = 0;
        return Find(N, at) ? at : -1;
    }
    if (FIndexValid) {
        const auto found = FIndex.find(N);
        return found == FIndex.end() ? -1 : found->second;
    }
    // Searches from the back to give the same answer as the index: in 5, 7, 5 the value 5 is found
    // at 2.
    const auto found = std::find(FList.rbegin(), FList.rend(), N);
    return found == FList.rend() ? -1 : static_cast<int>(FList.rend() - found) - 1;
}

void TIntegerList::Insert(int AIndex, std::int32_t AValue) {
    // An index equal to the count is allowed and appends.
    CheckIndex(AIndex, Count() + 1);
    CheckRange(AValue);
    // A sorted list checks the index but then ignores it, as the order decides the place. No index
    // needs dropping, because none is kept while the list is sorted.
    if (FSorted) {
        FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(SortedPlace(AValue)), AValue);
        return;
    }
    FList.insert(FList.begin() + AIndex, AValue);
    DropIndex();
}

void TIntegerList::Move(int ACurIndex, int ANewIndex) {
    if (ACurIndex == ANewIndex) return;
    CheckIndex(ACurIndex, Count());
    CheckIndex(ANewIndex, Count());
    if (FSorted) return;
    const std::int32_t value = FList[static_cast<std::size_t>(ACurIndex)];
    FList.erase(FList.begin() + ACurIndex);
    // ANewIndex counts in the list without the moved value, so the value ends exactly there: in 1,
    // 2, 3, 4 a move from 0 to 2 gives 2, 3, 1, 4.
    FList.insert(FList.begin() + ANewIndex, value);
    DropIndex();
}

// Copies the values only. They go in through Add, so this list's own bounds, order and duplicate
// rule apply, and a refused value leaves those before it in place with the old contents gone.
void TIntegerList::Assign(const TPersistent& ASource) {
    if (const auto* list = dynamic_cast<const TIntegerList*>(&ASource)) {
        // Without this test Clear would empty the source as well.
        if (list == this) return;
        Clear();
        AddIntegers(*list);
        return;
    }
    TVornPersistent::Assign(ASource);
}

void TIntegerList::AssignTo(TStringList& ADest) const {
    ADest.Clear();
    for (const std::int32_t v : FList) ADest.Add(IntToStr(v));
}

// The bounds are declared before the values, so that when they are read back in this order each
// Add is checked against them.
void TIntegerList::DefineProperties(TFiler& AFiler) {
    AFiler.DefineProperty(
        L"Min", [this](TReader& R) { SetMin(R.ReadInteger()); }, [this](TWriter& W) { W.WriteInteger(FMin); },
        FMin != 0);
    AFiler.DefineProperty(
        L"Max", [this](TReader& R) { SetMax(R.ReadInteger()); }, [this](TWriter& W) { W.WriteInteger(FMax); },
        FMax != 0);
    AFiler.DefineProperty(
        L"Integers",
        [this](TReader& R) {
            R.ReadListBegin();
            Clear();
            while (!R.EndOfList()) Add(R.ReadInteger());
            R.ReadListEnd();
        },
        [this](TWriter& W) {
            W.WriteListBegin();
            for (const std::int32_t v : FList) W.WriteInteger(v);
            W.WriteListEnd();
        },
        !FList.empty());
}

TIntegerListEnumerator TIntegerList::GetEnumerator() const { return TIntegerListEnumerator(*this); }

std::wstring TIntegerList::AsString(const std::wstring& ASeperator) const {
    std::wstring text;
    for (std::size_t i = 0; i < FList.size(); ++i) {
        if (i > 0) text += ASeperator;
        text += IntToStr(FList[i]);
    }
    return text;
}

void TIntegerList::SetMin(std::int32_t AValue) {
    // The test runs before anything changes, so a refused bound leaves the list as it was.
    if (std::any_of(FList.begin(), FList.end(), [AValue](std::int32_t v) { return v < AValue; }))
        throw EOutOfRange(Format(L"Unable to set new minimum value.\rList contains values below %d", {AValue}));
    FMin = AValue;
    // Keeps the minimum from passing the maximum. Setting a minimum of 5 while both are 0 makes
    // both 5, which still means no limit until SetMax raises the upper one.
    if (FMax < AValue) FMax = AValue;
}

void TIntegerList::SetMax(std::int32_t AValue) {
    if (std::any_of(FList.begin(), FList.end(), [AValue](std::int32_t v) { return v > AValue; }))
        throw EOutOfRange(Format(L"Unable to set new maximum value.\rList contains values above %d", {AValue}));
    FMax = AValue;
    if (FMin > AValue) FMin = AValue;
}

void TIntegerList::SetSorted(bool AValue) {
    if (AValue) {
        Sort();
        // A sorted list finds its values by halving; the unsorted list's index is not needed any more.
        FIndex = {};
    }
    // Turning the order off leaves the values where they stand; the index is built again when Add
    // next has to look for duplicates.
    DropIndex();
    FSorted = AValue;
}

bool TIntegerListEnumerator::MoveNext() {
    // An empty list compares with -1, so a walk that starts from -1 ends at once. At the last item
    // the position stays put and further calls keep answering false.
    if (FIndex >= FList.Count() - 1) return false;
    ++FIndex;
    return true;
}

// ===============================================================================================================
// TVornThreadTimer

namespace {
std::atomic<int> gRunningTimerThreads{0};
}

// A negative timeout becomes 0, which leaves no pause between ticks.
TVornThreadTimer::TVornThreadTimer(TNotifyEvent AOnTimer, int ATimeout)
    : FOnTimer(std::move(AOnTimer)), FTimeout(ATimeout < 0 ? 0 : ATimeout) {}

TVornThreadTimer::~TVornThreadTimer() {
    Terminate();
    FOnTimer = nullptr;
    FActive.store(false);
}

// The returned pointer is borrowed: the thread deletes the timer after Execute ends, so it must
// not be used once Terminate has been called.
TVornThreadTimer* TVornThreadTimer::Create(TNotifyEvent AOnTimer, int ATimeout) {
    auto* result = new TVornThreadTimer(std::move(AOnTimer), ATimeout);
    // Counted before the start, because the thread could otherwise finish and count down first.
    ++gRunningTimerThreads;
    try {
        StartSelfEndingThread([owned = result] {
            try {
                owned->Execute();
            } catch (...) {
                // Nothing leaves the thread.
            }
            delete owned;
            // Counted down after the delete, so a count of zero means that the timers of these
            // threads are destroyed too.
            --gRunningTimerThreads;
        });
    } catch (...) {
        --gRunningTimerThreads;
        // No thread took the timer over, so it is freed here.
        delete result;
        throw;
    }
    return result;
}

int TVornThreadTimer::RunningThreads() { return gRunningTimerThreads.load(); }

void TVornThreadTimer::Terminate() {
    // Everything happens under the lock: once it is released the thread may end and free the timer.
    std::lock_guard<std::mutex> lock(FLock);
    // Set under the lock, so the change cannot fall between the waiting thread's test of the flag
    // and its sleep, where the wake-up would be lost.
    FTerminated = true;
    FTerminateEvent.notify_all();
}

// Takes FLock, which is not recursive, so it must not be called while that lock is held; the wait
// in Execute reads the flag directly for this reason.
bool TVornThreadTimer::Terminated() {
    std::lock_guard<std::mutex> lock(FLock);
    return FTerminated;
}

void TVornThreadTimer::Tick() {
    // On the main thread, where Terminate also runs: a tick after Terminate calls nothing.
    if (!FOnTimer || !FActive.load() || Terminated()) return;
    try {
        // FLock is free again by now, so the handler may call Terminate without blocking itself.
        FOnTimer(this);
    } catch (...) {
        // The handler's failure does not stop the timer.
    }
}

// The first tick comes at once, and the pause starts only after a tick has ended. With a timeout
// of 500 ms and a handler that takes 200 ms, ticks begin about 700 ms apart.
void TVornThreadTimer::Execute() {
    FActive.store(true);
    while (!Terminated()) {
        try {
            Synchronize([this] { Tick(); });
        } catch (...) {
            // The main thread stopped taking calls; the pause below still bounds the loop.
        }
        std::unique_lock<std::mutex> lock(FLock);
        // The condition keeps a spurious wake-up from shortening the pause, and Terminate ends the
        // wait without the rest of the timeout passing.
        FTerminateEvent.wait_for(lock, std::chrono::milliseconds(FTimeout), [this] { return FTerminated; });
    }
}

}  // namespace vorn
