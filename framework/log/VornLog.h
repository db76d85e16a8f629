// The process-wide log: an in-memory cache, a level and repeat filter, and four outputs (a buffered UTF-8 file,
// UDP datagrams to a log collector, the debugger output and the Windows event log), plus timed actions, thread
// names and listeners. Any thread may log at any time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <condition_variable>
#include <vector>

#include "VornObject.h"
#include "VornSysUtils.h"

namespace vorn {

enum TVornLogLevel { logError, logWarning, logInformation, logDebug };
enum TVornLogType { ltError, ltWarning, ltInformation, ltDebug, ltProgress };

// "Error", "Warning", "Information", "Debug".
const wchar_t* LogLevelWord(TVornLogLevel ALevel);
// "ERROR", "WARNING", "INFORMATION", "DEBUG", "PROGRESS".
const wchar_t* LogTypeWord(TVornLogType AType);

VORN_DECLARE_EXCEPTION(EVornLogException, Exception);

// ---------------------------------------------------------------------------------------------------------------
// One message on its way out of the log.

class TVornLogMessage : public TObject {
public:
    std::uint32_t ThreadID() const { return FThreadID; }
    void SetThreadID(std::uint32_t AValue) { FThreadID = AValue; }
    TVornLogType LogType() const { return FLogType; }
    void SetLogType(TVornLogType AValue) { FLogType = AValue; }
    TDateTime DateTime() const { return FDateTime; }
    void SetDateTime(TDateTime AValue) { FDateTime = AValue; }
    // The stored name, followed by " (<ThreadID>)" unless the name is that ID in decimal.
    std::wstring ThreadName() const;
    void SetThreadName(std::wstring AValue) { FThreadName = std::move(AValue); }
    const std::wstring& LogClass() const { return FLogClass; }
    void SetLogClass(std::wstring AValue) { FLogClass = std::move(AValue); }
    const std::wstring& ApplicationName() const { return FApplicationName; }
    void SetApplicationName(std::wstring AValue) { FApplicationName = std::move(AValue); }
    const std::wstring& LogMessage() const { return FLogMessage; }
    void SetLogMessage(std::wstring AValue) { FLogMessage = std::move(AValue); }

    // The log file line: "yyyy-mm-dd hh:nn:ss;class;text" (locale time separator).
    std::wstring AsString() const;
    // {"threadID":..,"logType":"ltX","dateTime":"yyyy-mm-ddThh:nn:ss.zzzZ","threadName":..,"logClass":..,
    //  "applicationName":..,"logMessage":..}
    std::wstring AsJSON() const;

private:
    std::uint32_t FThreadID = 0;
    TVornLogType FLogType = ltError;
    TDateTime FDateTime = 0;
    std::wstring FThreadName;
    std::wstring FLogClass;
    std::wstring FApplicationName;
    std::wstring FLogMessage;
};

// ---------------------------------------------------------------------------------------------------------------
// Buffered log file writer: callers append to one of two memory buffers under a short lock; the writer's thread
// moves the pending bytes to the file about once per FlushInterval and forces them to disk.

class TVornLogFileStream : public TObject {
public:
    // Opens the file (creating it with a UTF-8 byte-order mark when it does not exist) and starts the thread.
    // Raises EFOpenError or EFCreateError when the file cannot be opened or created.
    explicit TVornLogFileStream(const std::wstring& AFileName);
    // Stops the thread; everything appended before reaches the file.
    ~TVornLogFileStream() override;
    TVornLogFileStream(const TVornLogFileStream&) = delete;
    TVornLogFileStream& operator=(const TVornLogFileStream&) = delete;

    // Appends ACount bytes; returns the number stored (0 when the writer is stopping, or when the file has been
    // failing and the pending bytes have reached their bound).
    int Write(const void* ABuffer, int ACount);
    int AppendStr(std::string_view S);   // 8-bit or UTF-8 bytes, as they are
    int AppendStr(std::wstring_view S);  // encoded as UTF-8
    // Moves the pending bytes to the file. Flushes and Clear never overlap.
    void Flush();
    // Drops the pending bytes and truncates the file to zero bytes (no byte-order mark is written again).
    void Clear();

    std::uint32_t FlushInterval() const { return FFlushInterval.load(); }
    void SetFlushInterval(std::uint32_t AValue);
    TDateTime FileTime() const { return FFileTime; }
    const std::wstring& FileName() const { return FFileName; }
    // Bytes appended and not yet written.
    std::size_t PendingBytes() const;

    // Upper bound of the bytes kept in memory while the file cannot be written.
    static constexpr std::size_t MaxPendingBytes = 64u * 1024u * 1024u;

protected:
    struct NoStart {};
    // Opens the file but leaves the thread to Start(), for descendants that must be complete first.
    TVornLogFileStream(const std::wstring& AFileName, NoStart);
    void Start();
    // Stops the thread (its final flush included); a descendant that overrides WriteBatch calls it first thing
    // in its destructor.
    void StopThread() noexcept;
    // Writes one batch at the end of the file and forces it to disk; raises on failure.
    virtual void WriteBatch(const char* AData, std::size_t ACount);

private:
    void Open();
    void Execute() noexcept;

    struct TFile;
    std::unique_ptr<TFile> FFileStream;
    TDateTime FFileTime = 0;
    std::wstring FFileName;
    mutable std::mutex FLocker;  // the current buffer and appends
    std::mutex FFlushLock;       // one Flush or Clear at a time
    std::string FCacheBufferA, FCacheBufferB;
    std::string* FCacheBuffer = nullptr;
    std::atomic<std::uint32_t> FFlushInterval{1000};
    std::atomic<bool> FFailing{false};  // the last file write failed: pending bytes are bounded
    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FTerminated = false;
    std::thread FThread;
};

// ---------------------------------------------------------------------------------------------------------------
// Timed actions, named threads, listeners.

class TVornLogAction : public TObject {
public:
    TVornLogAction() = default;
    std::uint32_t ThreadID() const { return FThreadID; }
    void SetThreadID(std::uint32_t AValue) { FThreadID = AValue; }
    const std::wstring& Status() const { return FStatus; }
    void SetStatus(std::wstring AValue) { FStatus = std::move(AValue); }
    int Progress() const { return FProgress; }
    // Stores a different value with LastProgressUpdate := now; an equal value is ignored.
    void SetProgress(int AValue);
    const std::wstring& ActionName() const { return FActionName; }
    void SetActionName(std::wstring AValue) { FActionName = std::move(AValue); }
    TDateTime LastProgressUpdate() const { return FLastProgressUpdate; }
    TDateTime StartDateTime() const { return FStartDateTime; }
    TDateTime StoppedDateTime() const { return FStoppedDateTime; }

    void Start();
    void Stop();
    // "%d days, %d hours, %d min, %d secs" from the start to the stop (or to now while running).
    std::wstring GetDuration() const;
    int GetDurationMinutes() const;

private:
    std::uint32_t FThreadID = 0;
    std::wstring FStatus;
    int FProgress = -1;
    std::wstring FActionName;
    TDateTime FStartDateTime = 0;
    TDateTime FStoppedDateTime = 0;
    TDateTime FLastProgressUpdate = 0;
};

class TVornLogThread : public TObject {
public:
    std::uint32_t ThreadID() const { return FThreadID; }
    void SetThreadID(std::uint32_t AValue) { FThreadID = AValue; }
    // The name, or the ID in decimal when the name is blank.
    std::wstring ThreadName() const;
    void SetThreadName(std::wstring AValue) { FThreadName = std::move(AValue); }

private:
    std::uint32_t FThreadID = 0;
    std::wstring FThreadName;
};

// A receiver of every written message and every action update. Called on the logging thread, so an
// implementation must be thread-safe; what it raises is swallowed.
class TVornLogListener : public TObject {
public:
    std::wstring Name;
    virtual void OnLogMessage(const TVornLogMessage& AVornLogMessage) = 0;
    virtual void OnLogAction(const TVornLogAction& AAction) = 0;
};

// The class reference of a listener: a factory that makes one with default construction.
using TVornLogListenerClass = std::function<std::unique_ptr<TVornLogListener>()>;
template <class T>
TVornLogListenerClass ListenerClass() {
    return [] { return std::unique_ptr<TVornLogListener>(std::make_unique<T>()); };
}

class TVornLogListeners : public TObject {
public:
    TVornLogListeners();
    ~TVornLogListeners() override;
    // Index of the new listener, or of the existing one of that name when AExceptionOnExists is false.
    int Add(const std::wstring& AName, const TVornLogListenerClass& AVornLogListenerClass, bool AExceptionOnExists);
    void Remove(const std::wstring& AName);
    int Find(const std::wstring& AName) const;
    int Count() const;
    void OnLogMessage(const TVornLogMessage& AVornLogMessage) const;
    void OnLogAction(const TVornLogAction& AAction) const;

private:
    using TList = std::vector<std::shared_ptr<TVornLogListener>>;
    std::shared_ptr<const TList> Snapshot() const;
    mutable std::mutex FLock;
    std::atomic<int> FCount{0};  // the list's size, read by every message without the lock
    // Replaced, never changed in place, so that a call in progress keeps the listeners it started with.
    std::shared_ptr<const TList> FVornLogListenersList;
};

// ---------------------------------------------------------------------------------------------------------------
// The log.

namespace logdetail {
struct TSettings;
struct TStamp;
class TFileOutput;
}  // namespace logdetail

class TVornLog : public TObject {
public:
    TVornLog();
    // Stops the log; waits for the operations in progress on other threads.
    ~TVornLog() override;
    TVornLog(const TVornLog&) = delete;
    TVornLog& operator=(const TVornLog&) = delete;

    // Properties.
    TVornLogLevel LogLevel() const { return FLogLevel.load(std::memory_order_relaxed); }
    void SetLogLevel(TVornLogLevel AValue) { FLogLevel.store(AValue, std::memory_order_relaxed); }
    bool Active() const { return FActive.load(); }
    // True: raises EVornLogException "ApplicationName must be specified." for a blank application name.
    void SetActive(bool AValue);
    std::wstring FileName() const;
    // Restarts an active log when the name changes; see DefaultFileName for a blank name. Raises
    // EVornLogException when the folder cannot be created or the name is not a valid file name.
    void SetFileName(const std::wstring& AValue);
    int CacheSize() const { return FCacheSize.load(std::memory_order_relaxed); }
    void SetCacheSize(int AValue) { FCacheSize.store(AValue, std::memory_order_relaxed); }
    std::wstring ApplicationName() const;
    void SetApplicationName(const std::wstring& AValue);
    std::wstring HostName() const;
    void SetHostName(const std::wstring& AValue);
    int Port() const;
    void SetPort(int AValue);
    int MaxUDPMessageSize() const { return FMaxUDPMessageSize.load(std::memory_order_relaxed); }
    void SetMaxUDPMessageSize(int AValue) { FMaxUDPMessageSize.store(AValue, std::memory_order_relaxed); }
    bool OutputToRemoteLog() const { return FOutputToRemoteLog.load(std::memory_order_relaxed); }
    void SetOutputToRemoteLog(bool AValue) { FOutputToRemoteLog.store(AValue, std::memory_order_relaxed); }
    bool OutputToDebugger() const { return FOutputToDebugger.load(std::memory_order_relaxed); }
    void SetOutputToDebugger(bool AValue) { FOutputToDebugger.store(AValue, std::memory_order_relaxed); }
    bool OutputToEventLog() const { return FOutputToEventLog.load(std::memory_order_relaxed); }
    void SetOutputToEventLog(bool AValue) { FOutputToEventLog.store(AValue, std::memory_order_relaxed); }
    bool OutputToLogFile() const { return FOutputToLogFile.load(std::memory_order_relaxed); }
    void SetOutputToLogFile(bool AValue) { FOutputToLogFile.store(AValue, std::memory_order_relaxed); }
    bool CacheDetailed() const { return FCacheDetailed.load(std::memory_order_relaxed); }
    void SetCacheDetailed(bool AValue) { FCacheDetailed.store(AValue, std::memory_order_relaxed); }
    // The cached lines, newest first, each followed by CR LF; empty while inactive.
    std::wstring Cache() const;
    // Number of cached lines.
    int CacheCount() const;
    // <documents>/<ApplicationName>/logs/<ApplicationName with the extension ".log">.
    std::wstring DefaultFileName() const;

    // Entry operations: the sender forms use the sender's run-time class name (empty for nullptr).
    void Log(const TObject* ASender, const std::wstring& AMessage, bool AForce = false);
    void Log(const std::wstring& ASenderClassName, const std::wstring& AMessage, bool AForce = false);
    void Warning(const TObject* ASender, const std::wstring& AMessage);
    void Warning(const std::wstring& ASenderClassName, const std::wstring& AMessage);
    void Debug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage);
    void Debug(const std::wstring& ASenderClassName, const std::wstring& AProcedure, const std::wstring& AMessage);
    void Error(const TObject* ASender, const std::wstring& AMessage, int AErrorCode);
    void Error(const std::wstring& ASenderClassName, const std::wstring& AMessage, int AErrorCode);
    void Error(const TObject* ASender, const std::exception& AException, const std::wstring& AMessage = {});
    void Error(const std::wstring& ASenderClassName, const std::exception& AException, const std::wstring& AMessage = {});

    void OutputLogSettings();
    // Empties the log file (when file output is on and the writer exists) and the cache.
    void Clear();
    // Event source registration under HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<ApplicationName>.
    // Raise Exception for an empty application name; registry failures are silent. Nothing to do off Windows.
    void RegisterApplication();
    void UnregisterApplication();

    // Timed actions, matched by name (case-insensitive) and the calling thread.
    void LogActionBegin(const TObject* ASender, const std::wstring& AActionName, const std::wstring& AStatus);
    void LogActionBegin(const std::wstring& ASenderClassName, const std::wstring& AActionName, const std::wstring& AStatus);
    void LogActionProgress(const TObject* ASender, const std::wstring& AActionName, int AProgress, const std::wstring& AStatus);
    void LogActionProgress(const std::wstring& ASenderClassName, const std::wstring& AActionName, int AProgress,
                           const std::wstring& AStatus);
    void LogActionProgress(const TObject* ASender, const std::wstring& AActionName, int ACurrent, int AMax,
                           const std::wstring& AStatus);
    void LogActionProgress(const std::wstring& ASenderClassName, const std::wstring& AActionName, int ACurrent, int AMax,
                           const std::wstring& AStatus);
    void LogActionEnd(const TObject* ASender, const std::wstring& AActionName);
    void LogActionEnd(const std::wstring& ASenderClassName, const std::wstring& AActionName);
    // Number of running actions (all threads).
    int ActionCount() const;

    void RegisterLogThread(std::uint32_t AThreadID, const std::wstring& AThreadName);
    void UnregisterLogThread(std::uint32_t AThreadID);

    // Raise EVornLogException for a blank name or no class, or a name already added. Without an active log
    // AddListener raises EVornLogException "The log is not active." and RemoveListener does nothing.
    void AddListener(const std::wstring& AName, const TVornLogListenerClass& AVornLogListenerClass);
    void RemoveListener(const std::wstring& AName);

    // The file writer while it exists (nullptr otherwise); for flushing on demand.
    TVornLogFileStream* LogFileStream();

private:
    class TOpGuard;
    friend class TOpGuard;

    struct TCache;
    struct TThreads;
    struct TActions;

    void Entry(const std::wstring& AClassName, TVornLogType AType, const std::wstring& AText, bool AWriteOut);
    void WriteMessage(const logdetail::TStamp& AStamp, const std::wstring& AClassName, std::wstring_view AText,
                      TVornLogType AType);
    void ReportAction(const std::wstring& AClassName, int AState, const std::wstring& AActionName, int AProgress,
                      const std::wstring& AStatus);
    // The calling thread's ID and, when one is registered for it, its name.
    void FillThread(logdetail::TStamp& AStamp) const;
    std::shared_ptr<const logdetail::TSettings> Settings() const;
    // The settings for code inside an operation (under the operation guard): no lock and no reference count, the
    // snapshots it may see are kept until no operation can be reading them any more.
    const logdetail::TSettings& OperationSettings() const;
    // AStateLockHeld: the caller holds the state lock exclusively (no operation is in progress).
    void ChangeSettings(const std::function<void(logdetail::TSettings&)>& AChange, bool AStateLockHeld = false);
    void Activate();
    void Deactivate() noexcept;
    void CheckNotInsideOwnCall() const;

    std::atomic<TVornLogLevel> FLogLevel{logError};
    std::atomic<bool> FActive{false};
    std::atomic<int> FCacheSize{10000};
    std::atomic<int> FMaxUDPMessageSize{2048};
    std::atomic<bool> FOutputToRemoteLog{false};
    std::atomic<bool> FOutputToDebugger{false};
    std::atomic<bool> FOutputToEventLog{false};
    std::atomic<bool> FOutputToLogFile{false};
    std::atomic<bool> FCacheDetailed{false};

    // Held shared by every operation, exclusively by activation and deactivation.
    mutable std::shared_mutex FStateLock;
    // ApplicationName, HostName, Port and FileName: replaced as a whole.
    mutable std::mutex FSettingsLock;
    std::shared_ptr<const logdetail::TSettings> FSettings;
    std::atomic<const logdetail::TSettings*> FCurrentSettings{nullptr};  // FSettings, for OperationSettings
    // Replaced snapshots that an operation in progress may still read: released whenever the state lock is held
    // exclusively, and by the change that makes them MaxRetiredSettings, which waits for the operations to end.
    static constexpr std::size_t MaxRetiredSettings = 8;
    std::vector<std::shared_ptr<const logdetail::TSettings>> FRetiredSettings;

    // Repeat state and the file output: one writing-out decision at a time.
    std::mutex FLogFileLocker;
    std::wstring FLastMessage;
    std::int32_t FLastMessageCount = 0;
    std::unique_ptr<logdetail::TFileOutput> FFileOutput;

    std::unique_ptr<TCache> FLogCache;
    std::unique_ptr<TThreads> FLogThreads;
    std::unique_ptr<TActions> FLogActions;
    std::unique_ptr<TVornLogListeners> FVornLogListeners;
};

// ---------------------------------------------------------------------------------------------------------------
// Unit-level routines. Each does nothing when there is no process-wide log (before the module is initialised or
// after it has been released at process end).

// The process-wide log, or nullptr after its release.
TVornLog* VornLog();
void StartLog(const std::wstring& AApplicationName, TVornLogLevel ALogLevel, bool AOutputToRemoteLog, bool AOutputToLogFile,
              bool AOutputToDebugger, bool AOutputToEventLog, const std::wstring& AFileName, const std::wstring& AHostName,
              int APort);
void ConfigureLog(TVornLogLevel ALogLevel, bool AOutputToRemoteLog, bool AOutputToLogFile, bool AOutputToDebugger,
                  bool AOutputToEventLog, const std::wstring& AFileName, const std::wstring& AHostName, int APort);
// LogMessage drops a message below the information level (unless forced) before anything else, the cache
// included; TVornLog::Log caches every message and applies the level only to the outputs. Both are intended: the
// routines are the cheap path for code that logs often, the method keeps the full history in the cache.
void LogMessage(const TObject* ASender, const std::wstring& AMessage, bool AForce = false);
void LogWarning(const TObject* ASender, const std::wstring& AMessage);
void LogDebug(const TObject* ASender, const std::wstring& AProcedure, const std::wstring& AMessage);
void LogError(const TObject* ASender, const std::wstring& AMessage, int AErrorCode);
void LogException(const TObject* ASender, const std::exception& AException, const std::wstring& AMessage = {});

// Releases the process-wide log now (as process end does): stops it, and from then on VornLog returns nullptr.
void ReleaseVornLog() noexcept;

}  // namespace vorn
