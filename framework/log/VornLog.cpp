// The log itself: settings, activation, the level and repeat filters, the cache, the dispatch of each message to
// the outputs that are switched on, thread names, and the process-wide log with its unit-level routines. The outputs
// live in files of their own, behind the calls of VornLogInternal.h.
#include "VornLog.h"

#include <algorithm>
#include <chrono>

#include "VornCommon.h"
#include "VornLogInternal.h"
#include "VornLogRoutines.h"
#include "VornPlatform.h"

namespace vorn {

using logdetail::SenderClassName;
using logdetail::TStamp;

namespace {

// Trims leading and trailing characters up to U+0020, drops every CR and turns every LF into a blank. A text with
// no line break inside comes back as a part of itself; otherwise the changed copy is made in AStore.
std::wstring_view CleanText(std::wstring_view S, std::wstring& AStore) {
    std::size_t b = 0, e = S.size();
    while (b < e && S[b] <= L' ') ++b;
    while (e > b && S[e - 1] <= L' ') --e;
    const std::wstring_view t = S.substr(b, e - b);
    std::size_t i = 0;
    while (i < t.size() && t[i] != L'\r' && t[i] != L'\n') ++i;
    if (i == t.size()) return t;
    AStore.assign(t.substr(0, i));
    for (; i < t.size(); ++i) {
        const wchar_t c = t[i];
        if (c == L'\r') continue;
        AStore.push_back(c == L'\n' ? L' ' : c);
    }
    return AStore;
}

// IsBlank without the trimmed copy.
bool BlankText(std::wstring_view S) {
    for (wchar_t c : S)
        if (c > L' ') return false;
    return true;
}

const std::wstring& ClassOrUnknown(const std::wstring& AClassName) {
    static const std::wstring unknown = L"UNKNOWN";
    return BlankText(AClassName) ? unknown : AClassName;
}

// Operations in progress on this thread, per log: nested calls (a listener that logs) must not take the state
// lock a second time, and a reconfiguration from inside an operation would wait for itself.
constexpr int MaxHeld = 8;
thread_local const TVornLog* tHeld[MaxHeld];
thread_local int tHeldCount = 0;
// Set while this thread runs the listeners: messages they log are written out but not handed to them again.
thread_local int tInListeners = 0;

bool HeldHere(const TVornLog* ALog) {
    for (int i = 0; i < tHeldCount; ++i)
        if (tHeld[i] == ALog) return true;
    return false;
}

}  // namespace

TVornLog::TOpGuard::TOpGuard(const TVornLog& ALog) : FLog(ALog) {
    if (!ALog.FActive.load(std::memory_order_acquire)) return;
    if (HeldHere(&ALog)) {
        FOk = true;
        return;
    }
    if (tHeldCount >= MaxHeld) return;
    ALog.FStateLock.lock_shared();
    if (!ALog.FActive.load(std::memory_order_acquire)) {
        ALog.FStateLock.unlock_shared();
        return;
    }
    tHeld[tHeldCount++] = &ALog;
    FOwns = FOk = true;
}

TVornLog::TOpGuard::~TOpGuard() {
    if (FOwns) {
        --tHeldCount;
        FLog.FStateLock.unlock_shared();
    }
}

// ===============================================================================================================
// TVornLog: construction and properties

TVornLog::TVornLog()
    : FSettings(std::make_shared<const logdetail::TSettings>()), FFileOutput(std::make_unique<logdetail::TFileOutput>()) {
    FCurrentSettings.store(FSettings.get());
}

TVornLog::~TVornLog() {
    std::unique_lock<std::shared_mutex> lock(FStateLock);
    Deactivate();
}

std::shared_ptr<const logdetail::TSettings> TVornLog::Settings() const {
    std::lock_guard<std::mutex> lock(FSettingsLock);
    return FSettings;
}

const logdetail::TSettings& TVornLog::OperationSettings() const { return *FCurrentSettings.load(std::memory_order_acquire); }

void TVornLog::ChangeSettings(const std::function<void(logdetail::TSettings&)>& AChange, bool AStateLockHeld) {
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(FSettingsLock);
        auto s = std::make_shared<logdetail::TSettings>(*FSettings);
        AChange(*s);
        FRetiredSettings.push_back(std::move(FSettings));
        FSettings = std::move(s);
        FCurrentSettings.store(FSettings.get(), std::memory_order_release);
        if (AStateLockHeld)
            FRetiredSettings.clear();
        else
            release = FRetiredSettings.size() >= MaxRetiredSettings && !HeldHere(this);
    }
    if (release) {
        // Waits for the operations in progress: they may still read a replaced snapshot.
        std::unique_lock<std::shared_mutex> state(FStateLock);
        std::lock_guard<std::mutex> lock(FSettingsLock);
        FRetiredSettings.clear();
    }
}

std::wstring TVornLog::FileName() const { return Settings()->FileName; }
std::wstring TVornLog::ApplicationName() const { return Settings()->ApplicationName; }
void TVornLog::SetApplicationName(const std::wstring& AValue) {
    ChangeSettings([&](logdetail::TSettings& s) { s.ApplicationName = AValue; });
}
std::wstring TVornLog::HostName() const { return Settings()->HostName; }
void TVornLog::SetHostName(const std::wstring& AValue) {
    ChangeSettings([&](logdetail::TSettings& s) {
        s.HostName = AValue;
        s.Collector = std::make_shared<logdetail::TCollector>(s.HostName, s.Port);
    });
}
int TVornLog::Port() const { return Settings()->Port; }
void TVornLog::SetPort(int AValue) {
    ChangeSettings([&](logdetail::TSettings& s) {
        s.Port = AValue;
        s.Collector = std::make_shared<logdetail::TCollector>(s.HostName, s.Port);
    });
}

std::wstring TVornLog::DefaultFileName() const {
    const std::wstring app = ApplicationName();
    const wchar_t d = platform::PathDelimiter();
    return logplatform::DocumentsFolder() + d + app + d + L"logs" + d + ChangeFileExt(app, L".log");
}

void TVornLog::CheckNotInsideOwnCall() const {
    if (HeldHere(this))
        throw EVornLogException(L"The log cannot be started, stopped or renamed from inside one of its own operations.");
}

// ===============================================================================================================
// TVornLog: activation, file name, settings line, clear

void TVornLog::SetActive(bool AValue) {
    CheckNotInsideOwnCall();
    {
        std::unique_lock<std::shared_mutex> lock(FStateLock);
        if (!AValue) {
            Deactivate();
            return;
        }
        if (FActive.load()) return;
        Activate();
    }
    OutputLogSettings();
}

// Called with the state lock held exclusively.
void TVornLog::Activate() {
    const auto settings = Settings();
    if (Trim(settings->ApplicationName).empty()) throw EVornLogException(L"ApplicationName must be specified.");
    {
        std::lock_guard<std::mutex> lock(FLogFileLocker);
        FLastMessage.clear();
        FLastMessageCount = 0;
    }
    if (!FLogThreads) FLogThreads = std::make_unique<TThreads>();
    if (!FLogActions) FLogActions = std::make_unique<TActions>();
    if (!FVornLogListeners) FVornLogListeners = std::make_unique<TVornLogListeners>();
    if (!FLogCache) FLogCache = std::make_unique<TCache>();
    if (OutputToEventLog()) logplatform::RegisterLogEventSource(settings->ApplicationName);
    FActive.store(true);
}

// Called with the state lock held exclusively. Pending file text reaches the file.
void TVornLog::Deactivate() noexcept {
    {
        std::lock_guard<std::mutex> lock(FLogFileLocker);
        FFileOutput->Close();
    }
    {
        std::lock_guard<std::mutex> lock(FSettingsLock);
        FRetiredSettings.clear();
    }
    FLogCache.reset();
    FLogThreads.reset();
    FLogActions.reset();
    FVornLogListeners.reset();
    FActive.store(false);
}

void TVornLog::SetFileName(const std::wstring& AValue) {
    CheckNotInsideOwnCall();
    bool reactivated = false;
    {
        std::unique_lock<std::shared_mutex> lock(FStateLock);
        if (SameText(AValue, FileName())) return;
        const bool wasActive = FActive.load();
        Deactivate();
        std::wstring name = IsBlank(AValue) ? DefaultFileName() : AValue;
        const std::wstring folder = ExtractFileDir(name);
        if (folder.empty()) throw EInOutError(L"Unable to create directory");
        bool exists = false;
        try {
            exists = EnsureDirectory(folder, true);
        } catch (...) {
            exists = false;
        }
        if (!exists) throw EVornLogException(Format(L"\"%s\" directory does not exists.", {folder}));
        if (!CanCreateFile(name)) throw EVornLogException(Format(L"\"%s\" is not a valid filename.", {name}));
        ChangeSettings([&](logdetail::TSettings& s) { s.FileName = name; }, true);
        if (wasActive) {
            Activate();
            reactivated = true;
        }
    }
    if (reactivated) OutputLogSettings();
}

void TVornLog::OutputLogSettings() {
    const auto s = Settings();
    Log(static_cast<const TObject*>(this),
        Format(L"ApplicationName: %s, LogLevel: %s, OutputToRemoteLog: %s, OutputToLogFile: %s, OutputToDebugger: %s, "
               L"OutputToEventLog: %s, Filename: %s, Hostname: %s, Port: %d",
               {s->ApplicationName, LogLevelWord(LogLevel()), BoolToStr(OutputToRemoteLog()), BoolToStr(OutputToLogFile()),
                BoolToStr(OutputToDebugger()), BoolToStr(OutputToEventLog()), s->FileName, s->HostName, s->Port}),
        false);
}

void TVornLog::Clear() {
    TOpGuard guard(*this);
    if (!guard) return;
    {
        std::lock_guard<std::mutex> lock(FLogFileLocker);
        if (OutputToLogFile()) FFileOutput->Clear();
    }
    std::deque<std::wstring> old;
    std::lock_guard<std::mutex> lock(FLogCache->Lock);
    old.swap(FLogCache->Lines);
}

TVornLogFileStream* TVornLog::LogFileStream() {
    std::lock_guard<std::mutex> lock(FLogFileLocker);
    return FFileOutput->Stream();
}

std::wstring TVornLog::Cache() const {
    TOpGuard guard(*this);
    if (!guard) return {};
    std::lock_guard<std::mutex> lock(FLogCache->Lock);
    std::size_t n = 0;
    for (const auto& l : FLogCache->Lines) n += l.size() + 2;
    std::wstring r;
    r.reserve(n);
    for (const auto& l : FLogCache->Lines) {
        r += l;
        r += L"\r\n";
    }
    return r;
}

int TVornLog::CacheCount() const {
    TOpGuard guard(*this);
    if (!guard) return 0;
    std::lock_guard<std::mutex> lock(FLogCache->Lock);
    return static_cast<int>(FLogCache->Lines.size());
}

// ===============================================================================================================
// TVornLog: entry operations

void TVornLog::Log(const TObject* ASender, const std::wstring& AMessage, bool AForce) {
    Log(SenderClassName(ASender), AMessage, AForce);
}
void TVornLog::Log(const std::wstring& ASenderClassName, const std::wstring& AMessage, bool AForce) {
    Entry(ASenderClassName, ltInformation, AMessage, LogLevel() >= logInformation || AForce);
}
void TVornLog::Warning(const TObject* ASender, const std::wstring& AMessage) { Warning(SenderClassName(ASender), AMessage); }
void TVornLog::Warning(const std::wstring& ASenderClassName, const std::wstring& AMessage) {
    Entry(ASenderClassName, ltWarning, AMessage, LogLevel() >= logWarning);
}
void TVornLog::Debug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage) {
    Debug(SenderClassName(ASender), AProcedure, AMessage);
}
void TVornLog::Debug(const std::wstring& ASenderClassName, const std::wstring& AProcedure, const std::wstring& AMessage) {
    if (!FActive.load(std::memory_order_relaxed)) return;
    std::wstring text;
    text.reserve(AProcedure.size() + 1 + AMessage.size());
    text += AProcedure;
    text += L':';
    text += AMessage;
    Entry(ASenderClassName, ltDebug, text, LogLevel() == logDebug);
}
void TVornLog::Error(const TObject* ASender, const std::wstring& AMessage, int AErrorCode) {
    Error(SenderClassName(ASender), AMessage, AErrorCode);
}
void TVornLog::Error(const std::wstring& ASenderClassName, const std::wstring& AMessage, int AErrorCode) {
    if (!FActive.load(std::memory_order_relaxed)) return;
    Entry(ASenderClassName, ltError, IntToStr(AErrorCode) + L":" + AMessage, true);
}
void TVornLog::Error(const TObject* ASender, const std::exception& AException, const std::wstring& AMessage) {
    Error(SenderClassName(ASender), AException, AMessage);
}
void TVornLog::Error(const std::wstring& ASenderClassName, const std::exception& AException, const std::wstring& AMessage) {
    if (!FActive.load(std::memory_order_relaxed)) return;
    std::wstring text;
    try {
        const std::wstring trace = ExceptionStackTrace(AException);
        const std::wstring message = ExceptionMessage(AException);
        text = IsBlank(trace) ? Format(L"[%s] %s", {ASenderClassName, message})
                              : Format(L"[%s] %s. Stack Trace: %s", {ASenderClassName, message, trace});
    } catch (...) {
        text = L"[" + ASenderClassName + L"] " + Utf8ToWide(AException.what());
    }
    if (!IsBlank(AMessage)) text = AMessage + L" " + text;
    Error(ASenderClassName, text, 0);
}

void TVornLog::Entry(const std::wstring& AClassName, TVornLogType AType, const std::wstring& AText, bool AWriteOut) {
    TOpGuard guard(*this);
    if (!guard) return;
    TStamp stamp;
    std::wstring cleaned;
    const std::wstring_view text = CleanText(AText, cleaned);
    const std::wstring& className = ClassOrUnknown(AClassName);
    try {
        FillTime(stamp);
        FillThread(stamp);
    } catch (...) {
        return;
    }

    // The cache line; failures here are swallowed. A full cache hands its oldest line over, so the new line is made
    // in memory already allocated. One short hold of the lock: the line is made under it.
    try {
        const long long cacheSize = CacheSize();
        std::vector<std::wstring> dropped;  // freed after the lock; empty (no allocation) in the steady state
        std::lock_guard<std::mutex> lock(FLogCache->Lock);
        auto& lines = FLogCache->Lines;
        std::wstring line;
        if (!lines.empty() && static_cast<long long>(lines.size()) > cacheSize) {
            line = std::move(lines.back());
            lines.pop_back();
        }
        line.clear();
        line.append(stamp.Text, 23);
        line += L'|';
        if (CacheDetailed()) {
            line += stamp.ThreadName();
            line += L'|';
            line += IntToStr(stamp.ThreadID);
            line += L'|';
            line += className;
            line += L'|';
            line += LogTypeWord(AType);
            line += L'|';
        }
        line += text;
        while (static_cast<long long>(lines.size()) > cacheSize) {
            dropped.push_back(std::move(lines.back()));
            lines.pop_back();
        }
        lines.push_front(std::move(line));
    } catch (...) {
    }

    if (AWriteOut) WriteMessage(stamp, className, text, AType);
}

void TVornLog::WriteMessage(const TStamp& AStamp, const std::wstring& AClassName, std::wstring_view AText,
                            TVornLogType AType) {
    if (AText.empty()) return;
    const logdetail::TSettings& settings = OperationSettings();
    const bool toRemote = OutputToRemoteLog();
    bool repeat = false;
    int repeatedCount = 0;
    {
        // The repeat decision and the file lines are one step under one lock, so the file shows the repeat note
        // right before the message that ended the run, whatever other threads do.
        std::lock_guard<std::mutex> lock(FLogFileLocker);
        if (AText == std::wstring_view(FLastMessage)) {
            ++FLastMessageCount;
            repeat = true;
        } else {
            if (FLastMessageCount > 0 && LogLevel() >= logInformation) repeatedCount = FLastMessageCount;
            if (OutputToLogFile()) FFileOutput->Write(settings.FileName, AStamp, AClassName, AText, repeatedCount);
            FLastMessage.assign(AText);
            FLastMessageCount = 0;
        }
    }
    // A repeat goes to the collector only: it counts repeats itself.
    if (toRemote) logdetail::SendDatagram(settings, MaxUDPMessageSize(), AStamp, AClassName, LogTypeWord(AType), AText);
    if (repeat) return;
    if (OutputToDebugger()) {
        if (repeatedCount > 0)
            logdetail::WriteDebuggerLine(settings.ApplicationName, AStamp, AClassName, LogTypeWord(ltInformation),
                                         Format(L"Last message repeated %d time(s)", {repeatedCount}));
        logdetail::WriteDebuggerLine(settings.ApplicationName, AStamp, AClassName, LogTypeWord(AType), AText);
    }
    if (OutputToEventLog()) logdetail::ReportToEventLog(settings.ApplicationName, AType, AText);
    if (tInListeners == 0 && FVornLogListeners && FVornLogListeners->Count() > 0) {
        try {
            TVornLogMessage m;
            m.SetLogClass(AClassName);
            m.SetLogType(AType);
            m.SetDateTime(AStamp.DateTime);
            m.SetLogMessage(std::wstring(AText));
            ++tInListeners;
            FVornLogListeners->OnLogMessage(m);
            --tInListeners;
        } catch (...) {
            tInListeners = 0;
        }
    }
}

// ===============================================================================================================
// TVornLog: thread names

void TVornLog::FillThread(TStamp& AStamp) const {
    FillThreadId(AStamp);
    AStamp.Name.clear();
    if (FLogThreads && FLogThreads->Count.load(std::memory_order_acquire) > 0) {
        std::lock_guard<std::mutex> lock(FLogThreads->Lock);
        for (const auto& t : FLogThreads->List) {
            if (t.ThreadID() == AStamp.ThreadID) {
                AStamp.Name = t.ThreadName();  // the ID again when the registered name is blank
                break;
            }
        }
    }
}

void TVornLog::RegisterLogThread(std::uint32_t AThreadID, const std::wstring& AThreadName) {
    TOpGuard guard(*this);
    if (!guard) return;
    std::lock_guard<std::mutex> lock(FLogThreads->Lock);
    for (auto& t : FLogThreads->List) {
        if (t.ThreadID() == AThreadID) {
            t.SetThreadName(AThreadName);
            return;
        }
    }
    TVornLogThread t;
    t.SetThreadID(AThreadID);
    t.SetThreadName(AThreadName);
    FLogThreads->List.push_back(std::move(t));
    FLogThreads->Count.store(static_cast<int>(FLogThreads->List.size()), std::memory_order_release);
}

void TVornLog::UnregisterLogThread(std::uint32_t AThreadID) {
    TOpGuard guard(*this);
    if (!guard) return;
    std::lock_guard<std::mutex> lock(FLogThreads->Lock);
    auto& list = FLogThreads->List;
    const auto it = std::find_if(list.begin(), list.end(), [&](const TVornLogThread& t) { return t.ThreadID() == AThreadID; });
    if (it == list.end()) return;
    list.erase(it);
    FLogThreads->Count.store(static_cast<int>(list.size()), std::memory_order_release);
}

// ===============================================================================================================
// The process-wide log and the unit-level routines

namespace {

// The log, owned through this pointer from module initialisation until its release. Both are constant-initialised,
// so code running before the module's initialisation or during static destruction sees a valid (null) state.
constinit std::atomic<TVornLog*> GLog{nullptr};
// Unit-level calls in progress: the release waits for them before it frees the log.
constinit std::atomic<int> GCalls{0};

class TGlobalUse {
public:
    TGlobalUse() {
        GCalls.fetch_add(1);
        FLog = GLog.load();
    }
    ~TGlobalUse() { GCalls.fetch_sub(1); }
    TGlobalUse(const TGlobalUse&) = delete;
    TGlobalUse& operator=(const TGlobalUse&) = delete;
    TVornLog* operator->() const { return FLog; }
    explicit operator bool() const { return FLog != nullptr; }
    TVornLog& operator*() const { return *FLog; }

private:
    TVornLog* FLog;
};

void RoutineLogMessage(const TObject* S, const std::wstring& M, bool F) { LogMessage(S, M, F); }
void RoutineLogWarning(const TObject* S, const std::wstring& M) { LogWarning(S, M); }
void RoutineLogDebug(const TObject* S, const std::wstring& P, const std::wstring& M) { LogDebug(S, P, M); }
void RoutineLogError(const TObject* S, const std::wstring& M, int C) { LogError(S, M, C); }
void RoutineLogException(const TObject* S, const std::exception& E, const std::wstring& M) { LogException(S, E, M); }

constexpr TVornLogRoutines GRoutines{RoutineLogMessage, RoutineLogWarning, RoutineLogDebug, RoutineLogError,
                                     RoutineLogException};

struct TVornLogModule {
    TVornLogModule() {
        GLog.store(std::make_unique<TVornLog>().release());  // owned by GLog until ReleaseVornLog
        InstallLogRoutines(&GRoutines);
    }
    ~TVornLogModule() { ReleaseVornLog(); }
};

TVornLogModule GVornLogModule;

}  // namespace

void ReleaseVornLog() noexcept {
    InstallLogRoutines(nullptr);
    TVornLog* log = GLog.exchange(nullptr);
    if (log == nullptr) return;
    // Wait for the unit-level calls that found the log before it was taken away. A call stuck for seconds (a
    // listener that never returns) leaves the log alive rather than freeing it under that call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (GCalls.load() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::yield();
    }
    std::unique_ptr<TVornLog> owned(log);
}

TVornLog* VornLog() { return GLog.load(); }

void StartLog(const std::wstring& AApplicationName, TVornLogLevel ALogLevel, bool AOutputToRemoteLog, bool AOutputToLogFile,
              bool AOutputToDebugger, bool AOutputToEventLog, const std::wstring& AFileName, const std::wstring& AHostName,
              int APort) {
    TGlobalUse log;
    if (!log) return;
    if (log->Active()) log->SetActive(false);
    log->SetApplicationName(AApplicationName);
    ConfigureLog(ALogLevel, AOutputToRemoteLog, AOutputToLogFile, AOutputToDebugger, AOutputToEventLog, AFileName,
                 AHostName, APort);
    log->SetActive(true);
}

void ConfigureLog(TVornLogLevel ALogLevel, bool AOutputToRemoteLog, bool AOutputToLogFile, bool AOutputToDebugger,
                  bool AOutputToEventLog, const std::wstring& AFileName, const std::wstring& AHostName, int APort) {
    TGlobalUse log;
    if (!log) return;
    log->SetLogLevel(ALogLevel);
    log->SetOutputToRemoteLog(AOutputToRemoteLog);
    log->SetOutputToLogFile(AOutputToLogFile);
    log->SetOutputToDebugger(AOutputToDebugger);
    log->SetOutputToEventLog(AOutputToEventLog);
    log->SetHostName(AHostName);
    log->SetPort(APort);
    log->SetFileName(AFileName);
}

void LogMessage(const TObject* ASender, const std::wstring& AMessage, bool AForce) {
    TGlobalUse log;
    if (!log) return;
    if (log->LogLevel() >= logInformation || AForce) log->Log(ASender, AMessage, AForce);
}

void LogWarning(const TObject* ASender, const std::wstring& AMessage) {
    TGlobalUse log;
    if (log) log->Warning(ASender, AMessage);
}

void LogDebug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage) {
    TGlobalUse log;
    if (log && log->LogLevel() == logDebug) log->Debug(ASender, AProcedure, AMessage);
}

void LogError(const TObject* ASender, const std::wstring& AMessage, int AErrorCode) {
    TGlobalUse log;
    if (log) log->Error(ASender, AMessage, AErrorCode);
}

void LogException(const TObject* ASender, const std::exception& AException, const std::wstring& AMessage) {
    TGlobalUse log;
    if (log) log->Error(ASender, AException, AMessage);
}

}  // namespace vorn

// Referenced from the link line of every program that links the log, so the module (and with it the installation
// of the routines the framework's base classes call) is never dropped from a static link.
extern "C" {
extern const int vorn_log_module_anchor;
const int vorn_log_module_anchor = 1;
}
