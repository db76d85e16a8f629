// What the log's source files share, and nothing a user of the log needs: the stamp of one message, the settings
// snapshot with the collector's socket, the registries of the log object, the operation guard, and the outputs,
// each behind one call. VornLog.cpp keeps the level, the repeat filter, the cache and the dispatch to the outputs;
// each output lives in a file of its own (VornLogFile.cpp, VornLogRemote.cpp, VornLogSystemOutputs.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "VornLog.h"
#include "VornLogPlatform.h"

namespace vorn::logdetail {

// ---------------------------------------------------------------------------------------------------------------
// The stamp of one message: its moment, thread and thread name, taken once when its first line is made.

struct TStamp {
    TDateTime DateTime = 0;
    wchar_t Text[24] = {};  // "YYYY-MM-DD HH:NN:SS:ZZZ"
    std::uint32_t ThreadID = 0;
    wchar_t IdText[10] = {};  // the thread ID in decimal
    int IdLength = 0;
    std::wstring Name;  // the registered name; empty for a thread known by its ID only

    std::wstring_view ThreadName() const {
        return Name.empty() ? std::wstring_view(IdText, static_cast<std::size_t>(IdLength)) : std::wstring_view(Name);
    }
};

// The calling thread's ID, read once per thread.
std::uint32_t ThisThreadId();
// The current local time into the stamp (the broken-down second is kept per thread).
void FillTime(TStamp& AStamp);
// The calling thread's ID and its decimal text into the stamp.
void FillThreadId(TStamp& AStamp);
// "yyyy-mm-dd hh:nn:ss" with the locale time separator: 19 characters.
void PutDateTime19(wchar_t* p, int y, int mo, int d, int h, int mi, int s);
// The run-time class name of a sender (empty for nullptr), made once per type.
const std::wstring& SenderClassName(const TObject* ASender);

// ---------------------------------------------------------------------------------------------------------------
// Settings

// The collector of one host name and port, and the UDP socket towards it: opened and connected on the first
// datagram, shared by every thread (a send on it is safe concurrently), closed when the last settings snapshot that
// refers to it is released, so a sender that holds its snapshot never sees the socket closed under its send. After
// the first datagram, finding the socket is one atomic load. A host that does not resolve is tried again after a
// pause instead of on every message, so that a dead name server cannot slow every caller down.
class TCollector {
public:
    TCollector(std::wstring AHostName, int APort)
        : FHostName(std::move(AHostName)), FPort(static_cast<std::uint16_t>(APort & 0xFFFF)) {}
    ~TCollector() { logplatform::UdpClose(FSocket.load()); }
    TCollector(const TCollector&) = delete;
    TCollector& operator=(const TCollector&) = delete;

    // The connected socket, or InvalidSocket when there is none to send to.
    logplatform::TSocket Socket() {
        const logplatform::TSocket s = FSocket.load(std::memory_order_acquire);
        return s != logplatform::InvalidSocket ? s : Open();
    }

private:
    logplatform::TSocket Open();

    static constexpr std::uint32_t RetryAfterMs = 10000;
    const std::wstring FHostName;
    const std::uint16_t FPort;
    std::atomic<logplatform::TSocket> FSocket{logplatform::InvalidSocket};
    std::mutex FLock;
    bool FTried = false;
    std::uint32_t FFailTick = 0;
};

// Replaced as a whole on every change. Setting the host name or the port makes a new collector (a fresh name
// resolution and socket, even for the same values); the other changes keep the collector and its socket.
struct TSettings {
    std::wstring ApplicationName;
    std::wstring HostName = L"localhost";
    int Port = 9559;
    std::wstring FileName;
    std::shared_ptr<TCollector> Collector = std::make_shared<TCollector>(HostName, Port);
};

// ---------------------------------------------------------------------------------------------------------------
// The outputs. None of them raises: a failing output must not disturb the caller.

// UDP datagrams: "application|thread name|thread ID|timestamp|class|TYPE|text" in 7-bit ASCII, a text longer than
// AMaxSize (-1: no bound) split into at most four datagrams that each repeat the header.
void SendDatagram(const TSettings& ASettings, int AMaxSize, const TStamp& AStamp, const std::wstring& AClassName,
                  const wchar_t* ATypeWord, std::wstring_view AText) noexcept;
// An action's datagram: the header, "PROGRESS", then "state&action&progress&status".
void SendActionDatagram(const TSettings& ASettings, const TStamp& AStamp, const std::wstring& AClassName, int AState,
                        const std::wstring& AActionName, int AProgress, const std::wstring& AStatus) noexcept;

// The log file: the writer is opened on the first line, under the caller's lock (the log's repeat decision and the
// file lines are one step, so the file shows a repeat note right before the message that ended the run).
class TFileOutput {
public:
    // "yyyy-mm-dd hh:nn:ss;class;text" CR LF, after a "Last message repeated N time(s)" line when ARepeated > 0.
    // A file that cannot be opened is tried again with the next message.
    void Write(const std::wstring& AFileName, const TStamp& AStamp, const std::wstring& AClassName,
               std::wstring_view AText, int ARepeated) noexcept;
    // Empties the file (when the writer exists).
    void Clear() noexcept;
    // Pending text reaches the file; the writer's thread ends and the file is closed.
    void Close() noexcept { FStream.reset(); }
    TVornLogFileStream* Stream() const { return FStream.get(); }

private:
    std::unique_ptr<TVornLogFileStream> FStream;
    std::string FLine;  // the lines of one message, reused
};

// The debugger: "application|thread name|thread ID|timestamp|class|TYPE|text".
void WriteDebuggerLine(const std::wstring& AApplicationName, const TStamp& AStamp, const std::wstring& AClassName,
                       const wchar_t* ATypeWord, std::wstring_view AText) noexcept;
// The Windows event log, under the application's source: errors and warnings only.
void ReportToEventLog(const std::wstring& AApplicationName, TVornLogType AType, std::wstring_view AText) noexcept;

}  // namespace vorn::logdetail

namespace vorn {

// ---------------------------------------------------------------------------------------------------------------
// The log object's registries

// The in-memory cache: newest line first, at most CacheSize + 1 lines. A deque, so that adding a line at the top
// and dropping the oldest cost the same whatever the cache's size; the text is produced when asked for.
struct TVornLog::TCache {
    mutable std::mutex Lock;
    std::deque<std::wstring> Lines;
};

struct TVornLog::TThreads {
    mutable std::mutex Lock;
    std::vector<TVornLogThread> List;
    std::atomic<int> Count{0};  // lets the common case (no names) skip the lock
};

struct TVornLog::TActions {
    mutable std::mutex Lock;
    std::vector<std::unique_ptr<TVornLogAction>> List;

    TVornLogAction* Find(const std::wstring& AName, std::uint32_t AThreadID);
};

// The operation guard: every operation that logs, clears, names threads or handles actions holds the state lock
// shared while it works, so that stopping the log waits for it and never frees what it uses. A nested operation
// of the same log on the same thread (a listener that logs) goes through without locking again.
class TVornLog::TOpGuard {
public:
    explicit TOpGuard(const TVornLog& ALog);
    ~TOpGuard();
    TOpGuard(const TOpGuard&) = delete;
    TOpGuard& operator=(const TOpGuard&) = delete;
    explicit operator bool() const { return FOk; }

private:
    const TVornLog& FLog;
    bool FOwns = false;
    bool FOk = false;
};

}  // namespace vorn
