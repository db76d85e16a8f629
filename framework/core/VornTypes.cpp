#include "VornTypes.h"

#include <algorithm>
#include <thread>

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
    TStringList* List() const { return FOwner.FStringList.get(); }

private:
    TThreadStringList& FOwner;
};

TThreadStringList::TThreadStringList() : FStringList(std::make_unique<TStringList>()) {
    FStringList->SetSorted(true);
    FStringList->SetDuplicates(dupIgnore);
}

TThreadStringList::~TThreadStringList() {
    std::unique_ptr<TStringList> list;
    {
        std::lock_guard<std::recursive_mutex> hold(FLock);
        list = std::move(FStringList);
    }
    list.reset();
    while (FCallers.load() != 0) std::this_thread::yield();
}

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
    FCallers.fetch_sub(1);
    return kept;
}

void TThreadStringList::UnlockList() {
    FCallers.fetch_add(1);
    FLock.unlock();
    FCallers.fetch_sub(1);
}

int TThreadStringList::Add(const std::wstring& S) {
    TAccess access(*this);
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
    if (ALog) logroutines::LogError(ASender, AMessage, 0);
}

EVornException EVornException::CreateFmt(const std::wstring& Msg, const TVarRecs& Args, const TObject* ASender, bool ALog) {
    return EVornException(Format(Msg, Args), ASender, ALog);
}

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
    const long long a = static_cast<long long>(FMajorVersion) * 1000 + FMinorVersion;
    const long long b = static_cast<long long>(other.FMajorVersion) * 1000 + other.FMinorVersion;
    if (a != b) return a < b;
    return static_cast<long long>(other.FReleaseVersion) * 1000 + other.FBuildVersion >=
           static_cast<long long>(FReleaseVersion) * 1000 + FBuildVersion;
}

}  // namespace vorn
