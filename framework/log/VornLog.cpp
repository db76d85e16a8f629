#include "VornLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <typeindex>
#include <unordered_map>

#include "VornCommon.h"
#include "VornLogPlatform.h"
#include "VornLogRoutines.h"
#include "VornPlatform.h"

namespace vorn {

// ===============================================================================================================
// Words and shared text helpers

const wchar_t* LogLevelWord(TVornLogLevel ALevel) {
    switch (ALevel) {
        case logError: return L"Error";
        case logWarning: return L"Warning";
        case logInformation: return L"Information";
        case logDebug: return L"Debug";
    }
    return L"";
}

const wchar_t* LogTypeWord(TVornLogType AType) {
    switch (AType) {
        case ltError: return L"ERROR";
        case ltWarning: return L"WARNING";
        case ltInformation: return L"INFORMATION";
        case ltDebug: return L"DEBUG";
        case ltProgress: return L"PROGRESS";
    }
    return L"";
}

namespace logdetail {

// The moment, thread and thread name of one message, taken once when its first line is made.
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

// The collector of one host name and port, and the UDP socket towards it: opened and connected on the first
// datagram, shared by every thread (a send on it is safe concurrently), closed when the last settings snapshot that
// refers to it is released, so a sender that holds its snapshot never sees the socket closed under its send. After
// the first datagram, finding the socket is one atomic load. A host that does not resolve is tried again after a
// pause instead of on every message, so that a dead name server cannot slow every caller down.
class TCollector {
public:
    TCollector(std::wstring AHostName, int APort) : FHostName(std::move(AHostName)), FPort(static_cast<std::uint16_t>(APort & 0xFFFF)) {}
    ~TCollector() { logplatform::UdpClose(FSocket.load()); }
    TCollector(const TCollector&) = delete;
    TCollector& operator=(const TCollector&) = delete;

    // The connected socket, or InvalidSocket when there is none to send to.
    logplatform::TSocket Socket() {
        const logplatform::TSocket s = FSocket.load(std::memory_order_acquire);
        return s != logplatform::InvalidSocket ? s : Open();
    }

private:
    logplatform::TSocket Open() {
        std::lock_guard<std::mutex> lock(FLock);
        logplatform::TSocket s = FSocket.load(std::memory_order_relaxed);
        if (s != logplatform::InvalidSocket) return s;
        if (FTried && platform::TickCount() - FFailTick < RetryAfterMs) return logplatform::InvalidSocket;
        FTried = true;
        logplatform::TAddress address;
        if (logplatform::ResolveIPv4(FHostName, FPort, address)) {
            s = logplatform::UdpOpen();
            if (s != logplatform::InvalidSocket && !logplatform::UdpConnect(s, address)) {
                logplatform::UdpClose(s);
                s = logplatform::InvalidSocket;
            }
        }
        if (s == logplatform::InvalidSocket)
            FFailTick = platform::TickCount();
        else
            FSocket.store(s, std::memory_order_release);
        return s;
    }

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

}  // namespace logdetail

using logdetail::TStamp;

namespace {

wchar_t TimeSeparator() {
    static const wchar_t sep = [] {
        try {
            return FormatSettings().TimeSeparator;
        } catch (...) {
            return L':';
        }
    }();
    return sep;
}

void Put2(wchar_t* p, int v) {
    p[0] = static_cast<wchar_t>(L'0' + (v / 10) % 10);
    p[1] = static_cast<wchar_t>(L'0' + v % 10);
}

void Put4(wchar_t* p, int v) {
    p[0] = static_cast<wchar_t>(L'0' + (v / 1000) % 10);
    p[1] = static_cast<wchar_t>(L'0' + (v / 100) % 10);
    p[2] = static_cast<wchar_t>(L'0' + (v / 10) % 10);
    p[3] = static_cast<wchar_t>(L'0' + v % 10);
}

// "yyyy-mm-dd hh:nn:ss" with the locale time separator: 19 characters.
void PutDateTime19(wchar_t* p, int y, int mo, int d, int h, int mi, int s) {
    const wchar_t sep = TimeSeparator();
    Put4(p, y);
    p[4] = L'-';
    Put2(p + 5, mo);
    p[7] = L'-';
    Put2(p + 8, d);
    p[10] = L' ';
    Put2(p + 11, h);
    p[13] = sep;
    Put2(p + 14, mi);
    p[16] = sep;
    Put2(p + 17, s);
}

std::uint32_t ThisThreadId() {
    thread_local const std::uint32_t id = platform::CurrentThreadId();
    return id;
}

// The current local time into the stamp. The broken-down local time of the current second is kept per thread, so
// the time zone rules are consulted once a second instead of once a message.
void FillTime(logdetail::TStamp& AStamp) {
    struct TSecond {
        long long UnixSecond = std::numeric_limits<long long>::min();
        wchar_t Text[19];
        TDateTime Day = 0;  // the local second as a date-time
    };
    thread_local TSecond cached;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    long long second = ms / 1000;
    int milli = static_cast<int>(ms % 1000);
    if (milli < 0) {
        milli += 1000;
        --second;
    }
    if (second != cached.UnixSecond) {
        int offset = 0;
        try {
            // The C library's zone set-up is not safe to run on several threads at once.
            static std::mutex zoneLock;
            std::lock_guard<std::mutex> lock(zoneLock);
            offset = platform::LocalOffsetMinutesAtUtc(second);
        } catch (...) {
        }
        const long long local = second + offset * 60LL;
        long long days = local / 86400, secs = local % 86400;
        if (secs < 0) {
            secs += 86400;
            --days;
        }
        // Civil date of a day count since 1970-01-01 (H. Hinnant's algorithm).
        const long long z = days + 719468;
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
        PutDateTime19(cached.Text, y, m, d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                      static_cast<int>(secs % 60));
        cached.Day = UnixDateDelta + static_cast<double>(local) / SecsPerDay;
        cached.UnixSecond = second;
    }
    std::copy(cached.Text, cached.Text + 19, AStamp.Text);
    AStamp.Text[19] = TimeSeparator();
    AStamp.Text[20] = static_cast<wchar_t>(L'0' + milli / 100);
    AStamp.Text[21] = static_cast<wchar_t>(L'0' + milli / 10 % 10);
    AStamp.Text[22] = static_cast<wchar_t>(L'0' + milli % 10);
    AStamp.DateTime = cached.Day + milli / MSecsPerDay;
}

// Per-thread caches hold only trivially destructible data: objects with destructors in thread-local storage are
// not reliably destroyed at thread exit by every run time this code is built with (MinGW's emulated TLS).

// The calling thread's ID and its decimal text into the stamp; the text is made once per thread.
void FillThreadId(logdetail::TStamp& AStamp) {
    thread_local wchar_t text[10];
    thread_local int length = 0;
    if (length == 0) {
        std::uint32_t v = ThisThreadId();
        wchar_t buf[10];
        int n = 0;
        do {
            buf[n++] = static_cast<wchar_t>(L'0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = 0; i < n; ++i) text[i] = buf[n - 1 - i];
        length = n;
    }
    AStamp.ThreadID = ThisThreadId();
    std::copy(text, text + length, AStamp.IdText);
    AStamp.IdLength = length;
}

// Class names made from the type are kept for the life of the process (never destroyed, so that code logging
// during static destruction still finds them); each thread remembers the last few it used.
struct TNameRegistry {
    std::mutex Lock;
    std::unordered_map<std::type_index, std::unique_ptr<const std::wstring>> Names;
    const std::wstring None;
};
TNameRegistry& NameRegistry() {
    static TNameRegistry& registry = *std::make_unique<TNameRegistry>().release();
    return registry;
}

// The run-time class name of a sender (empty for nullptr): a property of its type, so it is made once per type
// (making it from the mangled name costs more than the rest of a message).
const std::wstring& SenderClassName(const TObject* ASender) {
    constexpr int Slots = 8;
    thread_local const std::type_info* types[Slots] = {};
    thread_local const std::wstring* names[Slots] = {};
    thread_local int next = 0;
    if (ASender == nullptr) return NameRegistry().None;
    const std::type_info& type = typeid(*ASender);
    for (int i = 0; i < Slots; ++i)
        if (types[i] == &type) return *names[i];
    TNameRegistry& registry = NameRegistry();
    const std::wstring* name;
    {
        std::lock_guard<std::mutex> lock(registry.Lock);
        auto& slot = registry.Names[std::type_index(type)];
        if (!slot) slot = std::make_unique<const std::wstring>(ASender->ClassName());
        name = slot.get();
    }
    types[next] = &type;
    names[next] = name;
    next = (next + 1) % Slots;
    return *name;
}

// UTF-8 of wide text appended to AOut (lone surrogates become U+FFFD, as WideToUtf8 does).
void AppendUtf8(std::string& AOut, std::wstring_view S) {
    std::size_t i = 0;
    while (i < S.size()) {
        std::size_t j = i;
        while (j < S.size() && static_cast<std::uint32_t>(S[j]) < 0x80) ++j;
        for (std::size_t k = i; k < j; ++k) AOut.push_back(static_cast<char>(S[k]));
        if (j == S.size()) break;
        std::size_t e = j;
        while (e < S.size() && static_cast<std::uint32_t>(S[e]) >= 0x80) ++e;
        AOut += WideToUtf8(S.substr(j, e - j));
        i = e;
    }
}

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

// The bytes of one datagram: in the object itself when they fit, as a usual message does, on the heap otherwise.
// Filled through a plain pointer within the capacity given at construction.
class TDatagram {
public:
    explicit TDatagram(std::size_t ACapacity) {
        if (ACapacity > sizeof FLocal) {
            FHeap.resize(ACapacity);
            FBegin = FHeap.data();
        }
        FEnd = FBegin;
    }
    TDatagram(const TDatagram&) = delete;
    TDatagram& operator=(const TDatagram&) = delete;

    // Bytes that PutAscii may write for a text of AUnits wide characters: a character beyond U+FFFF is one wide
    // character where wchar_t has 32 bits but two UTF-16 code units, so two bytes.
    static constexpr std::size_t AsciiBound(std::size_t AUnits) { return sizeof(wchar_t) == 4 ? 2 * AUnits : AUnits; }

    void Put(char C) { *FEnd++ = C; }
    void Put(std::string_view S) {
        std::memcpy(FEnd, S.data(), S.size());
        FEnd += S.size();
    }
    // 7-bit ASCII, one byte per UTF-16 code unit: units from 128 become "?".
    void PutAscii(std::wstring_view S) {
        char* p = FEnd;
        for (wchar_t c : S) {
            const auto u = static_cast<std::uint32_t>(c);
            if (u < 128) {
                *p++ = static_cast<char>(u);
            } else {
                *p++ = '?';
                if constexpr (sizeof(wchar_t) == 4) {
                    if (u >= 0x10000 && u <= 0x10FFFF) *p++ = '?';
                }
            }
        }
        FEnd = p;
    }
    // At most 11 bytes for a 32-bit value.
    void PutDecimal(long long V) {
        char buf[24];
        int n = 0;
        unsigned long long u = V < 0 ? 0 - static_cast<unsigned long long>(V) : static_cast<unsigned long long>(V);
        do {
            buf[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (V < 0) buf[n++] = '-';
        while (n > 0) *FEnd++ = buf[--n];
    }
    char* Data() { return FBegin; }
    std::size_t Size() const { return static_cast<std::size_t>(FEnd - FBegin); }

private:
    char FLocal[1024];
    std::string FHeap;
    char* FBegin = FLocal;
    char* FEnd = FLocal;
};

std::wstring ChangeFileExt(const std::wstring& AName, const std::wstring& AExt) {
    std::size_t dot = std::wstring::npos;
    for (std::size_t i = AName.size(); i > 0; --i) {
        const wchar_t c = AName[i - 1];
        if (logplatform::IsPathDelimiter(c)) break;
        if (c == L'.') {
            dot = i - 1;
            break;
        }
    }
    return (dot == std::wstring::npos ? AName : AName.substr(0, dot)) + AExt;
}

// The folder part of a file name: everything before the last path delimiter (a drive root keeps its delimiter).
std::wstring ExtractFileDir(const std::wstring& AName) {
    for (std::size_t i = AName.size(); i > 0; --i) {
        const wchar_t c = AName[i - 1];
        if (logplatform::IsPathDelimiter(c)) {
            std::size_t end = i - 1;
            if (c == L':' || end == 0 || (end > 0 && AName[end - 1] == L':')) end = i;  // "C:", "/", "C:\"
            return AName.substr(0, end);
        }
    }
    return {};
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

// ===============================================================================================================
// TVornLogMessage

std::wstring TVornLogMessage::ThreadName() const {
    long long n = 0;
    if (!TryStrToInt64(FThreadName, n)) n = 0;
    if (n == static_cast<long long>(FThreadID)) return FThreadName;
    return FThreadName + L" (" + IntToStr(FThreadID) + L")";
}

std::wstring TVornLogMessage::AsString() const {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(FDateTime, y, mo, d, h, mi, s, ms);
    wchar_t stamp[19];
    PutDateTime19(stamp, y, mo, d, h, mi, s);
    std::wstring r;
    r.reserve(21 + FLogClass.size() + FLogMessage.size());
    r.append(stamp, 19);
    r.push_back(L';');
    r += FLogClass;
    r.push_back(L';');
    r += FLogMessage;
    return r;
}

namespace {
void AppendJsonString(std::wstring& r, const std::wstring& S) {
    r.push_back(L'"');
    for (wchar_t c : S) {
        switch (c) {
            case L'"': r += L"\\\""; break;
            case L'\\': r += L"\\\\"; break;
            case L'\b': r += L"\\b"; break;
            case L'\f': r += L"\\f"; break;
            case L'\n': r += L"\\n"; break;
            case L'\r': r += L"\\r"; break;
            case L'\t': r += L"\\t"; break;
            default:
                if (static_cast<std::uint32_t>(c) < 0x20) {
                    wchar_t buf[8];
                    std::swprintf(buf, 8, L"\\u%04x", static_cast<unsigned>(c));
                    r += buf;
                } else {
                    r.push_back(c);
                }
        }
    }
    r.push_back(L'"');
}
}  // namespace

std::wstring TVornLogMessage::AsJSON() const {
    static const wchar_t* const typeNames[] = {L"ltError", L"ltWarning", L"ltInformation", L"ltDebug", L"ltProgress"};
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(FDateTime, y, mo, d, h, mi, s, ms);
    wchar_t iso[32];
    std::swprintf(iso, 32, L"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s, ms);
    std::wstring r = L"{\"threadID\":" + IntToStr(FThreadID) + L",\"logType\":";
    AppendJsonString(r, typeNames[static_cast<int>(FLogType)]);
    r += L",\"dateTime\":";
    AppendJsonString(r, iso);
    r += L",\"threadName\":";
    AppendJsonString(r, FThreadName);
    r += L",\"logClass\":";
    AppendJsonString(r, FLogClass);
    r += L",\"applicationName\":";
    AppendJsonString(r, FApplicationName);
    r += L",\"logMessage\":";
    AppendJsonString(r, FLogMessage);
    r += L"}";
    return r;
}

// ===============================================================================================================
// TVornLogFileStream

struct TVornLogFileStream::TFile {
    logplatform::TFileHandle H = logplatform::InvalidFile;
    ~TFile() { logplatform::CloseLogFile(H); }
};

TVornLogFileStream::TVornLogFileStream(const std::wstring& AFileName) : TVornLogFileStream(AFileName, NoStart{}) { Start(); }

TVornLogFileStream::TVornLogFileStream(const std::wstring& AFileName, NoStart) : FFileName(AFileName) {
    FFileStream = std::make_unique<TFile>();
    bool created = false;
    FFileStream->H = logplatform::OpenLogFile(AFileName, created);
    FCacheBuffer = &FCacheBufferA;
    FFileTime = Now();
    if (created) FCacheBufferA.append("\xEF\xBB\xBF", 3);
}

void TVornLogFileStream::Start() {
    if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });
}

TVornLogFileStream::~TVornLogFileStream() {
    StopThread();
    try {
        Flush();  // whatever was appended after the thread's last flush
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(FLocker);
    FCacheBuffer = nullptr;
}

void TVornLogFileStream::StopThread() noexcept {
    {
        std::lock_guard<std::mutex> lock(FWakeLock);
        FTerminated = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
}

void TVornLogFileStream::SetFlushInterval(std::uint32_t AValue) {
    FFlushInterval.store(AValue);
    FWake.notify_all();
}

void TVornLogFileStream::Execute() noexcept {
    std::uint32_t last = platform::TickCount();
    std::unique_lock<std::mutex> lock(FWakeLock);
    while (!FTerminated) {
        // Unsigned subtraction gives the exact elapsed time across a wrap of the 32-bit tick counter.
        const std::uint32_t elapsed = platform::TickCount() - last;
        const std::uint32_t interval = FFlushInterval.load();
        if (elapsed < interval) {
            const std::uint32_t wait = std::min<std::uint32_t>(interval - elapsed, 1000);
            FWake.wait_for(lock, std::chrono::milliseconds(wait));
            continue;
        }
        lock.unlock();
        try {
            Flush();
        } catch (...) {
            // The batch stays pending and is tried again at the next interval.
        }
        last = platform::TickCount();
        lock.lock();
    }
    lock.unlock();
    try {
        Flush();
    } catch (...) {
    }
}

int TVornLogFileStream::Write(const void* ABuffer, int ACount) {
    if (ACount <= 0 || ABuffer == nullptr) return 0;
    std::lock_guard<std::mutex> lock(FLocker);
    if (FCacheBuffer == nullptr) return 0;
    if (FFailing && FCacheBuffer->size() + static_cast<std::size_t>(ACount) > MaxPendingBytes) return 0;
    FCacheBuffer->append(static_cast<const char*>(ABuffer), static_cast<std::size_t>(ACount));
    return ACount;
}

int TVornLogFileStream::AppendStr(std::string_view S) {
    if (S.size() > 0x7FFFFFFFu) return 0;
    return Write(S.data(), static_cast<int>(S.size()));
}

int TVornLogFileStream::AppendStr(std::wstring_view S) { return AppendStr(std::string_view(WideToUtf8(S))); }

void TVornLogFileStream::WriteBatch(const char* AData, std::size_t ACount) {
    logplatform::AppendToLogFile(FFileStream->H, AData, ACount);
}

void TVornLogFileStream::Flush() {
    std::lock_guard<std::mutex> flushLock(FFlushLock);
    std::string* batch = nullptr;
    {
        std::lock_guard<std::mutex> lock(FLocker);
        if (FCacheBuffer == nullptr || FCacheBuffer->empty()) return;
        batch = FCacheBuffer;
        FCacheBuffer = batch == &FCacheBufferA ? &FCacheBufferB : &FCacheBufferA;
        FCacheBuffer->clear();
    }
    try {
        WriteBatch(batch->data(), batch->size());
        batch->clear();
        FFailing = false;
    } catch (...) {
        // Keep the batch in front of what arrived meanwhile, so that nothing is lost and the order holds.
        std::lock_guard<std::mutex> lock(FLocker);
        FFailing = true;
        if (FCacheBuffer != nullptr) {
            batch->append(*FCacheBuffer);
            FCacheBuffer->clear();
            FCacheBuffer = batch;
        }
        throw;
    }
}

void TVornLogFileStream::Clear() {
    std::lock_guard<std::mutex> flushLock(FFlushLock);
    std::lock_guard<std::mutex> lock(FLocker);
    if (FCacheBuffer != nullptr) FCacheBuffer->clear();
    logplatform::TruncateLogFile(FFileStream->H);
}

std::size_t TVornLogFileStream::PendingBytes() const {
    std::lock_guard<std::mutex> lock(FLocker);
    return FCacheBuffer ? FCacheBuffer->size() : 0;
}

// ===============================================================================================================
// TVornLogAction, TVornLogThread

void TVornLogAction::SetProgress(int AValue) {
    if (AValue == FProgress) return;
    FProgress = AValue;
    FLastProgressUpdate = Now();
}

void TVornLogAction::Start() {
    FStoppedDateTime = 0;
    FStartDateTime = Now();
}

void TVornLogAction::Stop() { FStoppedDateTime = Now(); }

std::wstring TVornLogAction::GetDuration() const {
    const TDateTime now = Now();
    return FormatDuration(FStartDateTime == 0 ? now : FStartDateTime, FStoppedDateTime == 0 ? now : FStoppedDateTime);
}

int TVornLogAction::GetDurationMinutes() const {
    const TDateTime now = Now();
    return static_cast<int>(
        MinutesBetween(FStartDateTime == 0 ? now : FStartDateTime, FStoppedDateTime == 0 ? now : FStoppedDateTime));
}

std::wstring TVornLogThread::ThreadName() const { return IsBlank(FThreadName) ? IntToStr(FThreadID) : FThreadName; }

// ===============================================================================================================
// TVornLogListeners

TVornLogListeners::TVornLogListeners() : FVornLogListenersList(std::make_shared<const TList>()) {}
TVornLogListeners::~TVornLogListeners() = default;

std::shared_ptr<const TVornLogListeners::TList> TVornLogListeners::Snapshot() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FVornLogListenersList;
}

namespace {
int FindIn(const std::vector<std::shared_ptr<TVornLogListener>>& AList, const std::wstring& AName) {
    for (std::size_t i = 0; i < AList.size(); ++i)
        if (SameText(AList[i]->Name, AName)) return static_cast<int>(i);
    return -1;
}
}  // namespace

int TVornLogListeners::Add(const std::wstring& AName, const TVornLogListenerClass& AVornLogListenerClass,
                           bool AExceptionOnExists) {
    if (IsBlank(AName) || !AVornLogListenerClass) throw EVornLogException(L"Listener name and class must be specified");
    std::lock_guard<std::mutex> lock(FLock);
    const int existing = FindIn(*FVornLogListenersList, AName);
    if (existing >= 0) {
        if (AExceptionOnExists) throw EVornLogException(Format(L"Listener \"%s\" already exists", {AName}));
        return existing;
    }
    std::shared_ptr<TVornLogListener> listener(AVornLogListenerClass());
    if (!listener) throw EVornLogException(L"Listener name and class must be specified");
    listener->Name = AName;
    auto list = std::make_shared<TList>(*FVornLogListenersList);
    list->push_back(std::move(listener));
    FVornLogListenersList = std::move(list);
    return static_cast<int>(FVornLogListenersList->size()) - 1;
}

void TVornLogListeners::Remove(const std::wstring& AName) {
    std::shared_ptr<const TList> old;  // released after the lock
    std::lock_guard<std::mutex> lock(FLock);
    const int i = FindIn(*FVornLogListenersList, AName);
    if (i < 0) return;
    auto list = std::make_shared<TList>(*FVornLogListenersList);
    list->erase(list->begin() + i);
    old = std::move(FVornLogListenersList);
    FVornLogListenersList = std::move(list);
}

int TVornLogListeners::Find(const std::wstring& AName) const { return FindIn(*Snapshot(), AName); }

int TVornLogListeners::Count() const { return static_cast<int>(Snapshot()->size()); }

void TVornLogListeners::OnLogMessage(const TVornLogMessage& AVornLogMessage) const {
    const auto list = Snapshot();
    for (const auto& listener : *list) {
        try {
            listener->OnLogMessage(AVornLogMessage);
        } catch (...) {
        }
    }
}

void TVornLogListeners::OnLogAction(const TVornLogAction& AAction) const {
    const auto list = Snapshot();
    for (const auto& listener : *list) {
        try {
            listener->OnLogAction(AAction);
        } catch (...) {
        }
    }
}

// ===============================================================================================================
// TVornLog: inner registries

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

    TVornLogAction* Find(const std::wstring& AName, std::uint32_t AThreadID) {
        for (auto& a : List)
            if (a->ThreadID() == AThreadID && SameText(a->ActionName(), AName)) return a.get();
        return nullptr;
    }
};

// The operation guard: every operation that logs, clears, names threads or handles actions holds the state lock
// shared while it works, so that stopping the log waits for it and never frees what it uses.
class TVornLog::TOpGuard {
public:
    explicit TOpGuard(const TVornLog& ALog) : FLog(ALog) {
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
    ~TOpGuard() {
        if (FOwns) {
            --tHeldCount;
            FLog.FStateLock.unlock_shared();
        }
    }
    TOpGuard(const TOpGuard&) = delete;
    TOpGuard& operator=(const TOpGuard&) = delete;
    explicit operator bool() const { return FOk; }

private:
    const TVornLog& FLog;
    bool FOwns = false;
    bool FOk = false;
};

// ===============================================================================================================
// TVornLog: construction and properties

TVornLog::TVornLog() : FSettings(std::make_shared<const logdetail::TSettings>()) { FCurrentSettings.store(FSettings.get()); }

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
    const wchar_t d = logplatform::PathDelimiter();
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
        FLogFileStream.reset();  // flushes, stops the thread, closes the file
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
        if (OutputToLogFile() && FLogFileStream) {
            try {
                FLogFileStream->Clear();
            } catch (...) {
            }
        }
    }
    std::deque<std::wstring> old;
    std::lock_guard<std::mutex> lock(FLogCache->Lock);
    old.swap(FLogCache->Lines);
}

TVornLogFileStream* TVornLog::LogFileStream() {
    std::lock_guard<std::mutex> lock(FLogFileLocker);
    return FLogFileStream.get();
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
    bool repeat = false;
    int repeatedCount = 0;
    const bool toFile = OutputToLogFile();
    {
        std::lock_guard<std::mutex> lock(FLogFileLocker);
        if (AText == std::wstring_view(FLastMessage)) {
            ++FLastMessageCount;
            repeat = true;
        } else {
            if (FLastMessageCount > 0 && LogLevel() >= logInformation) repeatedCount = FLastMessageCount;
            // The file lines are appended under the same lock as the repeat decision, so the file shows the
            // repeat note right before the message that ended the run, whatever other threads do.
            if (toFile) {
                try {
                    const std::wstring fileName = FileName();
                    if (!FLogFileStream && !fileName.empty())
                        FLogFileStream = std::make_unique<TVornLogFileStream>(fileName);
                    if (FLogFileStream) {
                        // "yyyy-mm-dd hh:nn:ss;class;text" CR LF: the stamp's first 19 characters are the date-time.
                        std::string& bytes = FFileLineBuffer;  // guarded by FLogFileLocker
                        bytes.clear();
                        const std::wstring_view when(AStamp.Text, 19);
                        if (repeatedCount > 0) {
                            AppendUtf8(bytes, when);
                            bytes += ';';
                            AppendUtf8(bytes, AClassName);
                            bytes += ';';
                            AppendUtf8(bytes, Format(L"Last message repeated %d time(s)", {repeatedCount}));
                            bytes += "\r\n";
                        }
                        AppendUtf8(bytes, when);
                        bytes += ';';
                        AppendUtf8(bytes, AClassName);
                        bytes += ';';
                        AppendUtf8(bytes, AText);
                        bytes += "\r\n";
                        FLogFileStream->AppendStr(std::string_view(bytes));
                    }
                } catch (...) {
                    // A log file that cannot be opened must not disturb the caller; the next message tries again.
                }
            }
            FLastMessage.assign(AText);
            FLastMessageCount = 0;
        }
    }
    if (repeat) {
        SendToRemoteLog(AStamp, AClassName, LogTypeWord(AType), AText);
        return;
    }
    if (repeatedCount > 0)
        WriteToDebugger(AStamp, AClassName, LogTypeWord(ltInformation),
                        Format(L"Last message repeated %d time(s)", {repeatedCount}));
    SendToRemoteLog(AStamp, AClassName, LogTypeWord(AType), AText);
    WriteToDebugger(AStamp, AClassName, LogTypeWord(AType), AText);
    WriteToEventLog(AText, AType);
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

// The fields every datagram starts with: application, thread name, thread ID, timestamp and class, "|" between.
// HeaderBytes is room enough for them.
static std::size_t HeaderBytes(const std::wstring& AApplicationName, const TStamp& AStamp, const std::wstring& AClassName) {
    return TDatagram::AsciiBound(AApplicationName.size() + AStamp.ThreadName().size() + 23 + AClassName.size()) + 16;
}
static void PutHeader(TDatagram& AOut, const std::wstring& AApplicationName, const TStamp& AStamp,
                      const std::wstring& AClassName) {
    AOut.PutAscii(AApplicationName);
    AOut.Put('|');
    AOut.PutAscii(AStamp.ThreadName());
    AOut.Put('|');
    AOut.PutDecimal(AStamp.ThreadID);
    AOut.Put('|');
    AOut.PutAscii(std::wstring_view(AStamp.Text, 23));
    AOut.Put('|');
    AOut.PutAscii(AClassName);
}

// ===============================================================================================================
// TVornLog: outputs

void TVornLog::SendToRemoteLog(const TStamp& AStamp, const std::wstring& AClassName, const wchar_t* ATypeWord,
                               std::wstring_view AText) {
    if (!OutputToRemoteLog() || AText.empty()) return;
    try {
        const logdetail::TSettings& settings = OperationSettings();
        const std::wstring_view typeWord(ATypeWord);
        TDatagram d(HeaderBytes(settings.ApplicationName, AStamp, AClassName) +
                    TDatagram::AsciiBound(typeWord.size() + AText.size()) + 2);
        PutHeader(d, settings.ApplicationName, AStamp, AClassName);
        d.Put('|');
        d.PutAscii(typeWord);
        const std::size_t headerLength = d.Size();
        d.Put('|');
        d.PutAscii(AText);
        const std::size_t textStart = headerLength + 1;
        const std::size_t textLength = d.Size() - textStart;

        const int maxSize = MaxUDPMessageSize();
        std::size_t partLength = textLength;
        if (maxSize != -1) {
            const long long l = static_cast<long long>(maxSize) - static_cast<long long>(headerLength);
            if (l <= 0) return;
            partLength = static_cast<std::size_t>(l);
        }
        const logplatform::TSocket socket = settings.Collector->Socket();
        if (socket == logplatform::InvalidSocket) return;
        if (partLength >= textLength) {
            logplatform::UdpSend(socket, d.Data(), d.Size());
            return;
        }
        // Part i goes out from where its text starts minus the header's length: before each further part the header
        // (with its "|") is copied up there, over the text already sent.
        char* const data = d.Data();
        for (std::size_t part = 0; part < 4; ++part) {
            const std::size_t from = part * partLength;
            if (from >= textLength) break;
            if (part > 0) std::memmove(data + from, data + from - partLength, textStart);
            const std::size_t n = std::min(partLength, textLength - from);
            if (!logplatform::UdpSend(socket, data + from, textStart + n)) return;
        }
    } catch (...) {
    }
}

void TVornLog::SendActionToRemoteLog(const TStamp& AStamp, const std::wstring& AClassName, int AState,
                                     const std::wstring& AActionName, int AProgress, const std::wstring& AStatus) {
    if (!OutputToRemoteLog()) return;
    try {
        const logdetail::TSettings& settings = OperationSettings();
        TDatagram d(HeaderBytes(settings.ApplicationName, AStamp, AClassName) +
                    TDatagram::AsciiBound(AActionName.size() + AStatus.size()) + 40);
        PutHeader(d, settings.ApplicationName, AStamp, AClassName);
        d.Put("|PROGRESS|");
        d.PutDecimal(AState);
        d.Put('&');
        d.PutAscii(AActionName);
        d.Put('&');
        d.PutDecimal(AProgress);
        d.Put('&');
        d.PutAscii(AStatus);
        const logplatform::TSocket socket = settings.Collector->Socket();
        if (socket == logplatform::InvalidSocket) return;
        logplatform::UdpSend(socket, d.Data(), d.Size());
    } catch (...) {
    }
}

void TVornLog::WriteToDebugger(const TStamp& AStamp, const std::wstring& AClassName, const wchar_t* ATypeWord,
                               std::wstring_view AText) {
    if (!OutputToDebugger()) return;
    try {
        const auto settings = Settings();
        std::wstring line;
        line.reserve(settings->ApplicationName.size() + AStamp.ThreadName().size() + AClassName.size() + AText.size() + 64);
        line += settings->ApplicationName;
        line += L'|';
        line += AStamp.ThreadName();
        line += L'|';
        line += IntToStr(AStamp.ThreadID);
        line += L'|';
        line.append(AStamp.Text, 23);
        line += L'|';
        line += AClassName;
        line += L'|';
        line += ATypeWord;
        line += L'|';
        line += AText;
        logplatform::DebuggerOutput(line);
    } catch (...) {
    }
}

void TVornLog::WriteToEventLog(std::wstring_view AText, TVornLogType AType) {
    if (!OutputToEventLog() || (AType != ltError && AType != ltWarning)) return;
    try {
        logplatform::ReportLogEvent(ApplicationName(),
                                 AType == ltError ? logplatform::EventTypeError : logplatform::EventTypeWarning,
                                 std::wstring(AText));
    } catch (...) {
    }
}

void TVornLog::RegisterApplication() {
    const std::wstring app = ApplicationName();
    if (app.empty()) throw Exception(L"Application name has not been defined.");
    logplatform::RegisterLogEventSource(app);
}

void TVornLog::UnregisterApplication() {
    const std::wstring app = ApplicationName();
    if (app.empty()) throw Exception(L"ApplicationName has not been defined.");
    logplatform::UnregisterLogEventSource(app);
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
// TVornLog: timed actions

void TVornLog::ReportAction(const std::wstring& AClassName, int AState, const std::wstring& AActionName, int AProgress,
                            const std::wstring& AStatus) {
    if (!OutputToRemoteLog()) return;
    try {
        TStamp stamp;
        FillTime(stamp);
        FillThread(stamp);
        SendActionToRemoteLog(stamp, AClassName, AState, AActionName, AProgress, AStatus);
    } catch (...) {
    }
}

void TVornLog::LogActionBegin(const TObject* ASender, const std::wstring& AActionName, const std::wstring& AStatus) {
    LogActionBegin(SenderClassName(ASender), AActionName, AStatus);
}

void TVornLog::LogActionBegin(const std::wstring& ASenderClassName, const std::wstring& AActionName,
                              const std::wstring& AStatus) {
    TOpGuard guard(*this);
    if (!guard) return;
    const std::uint32_t id = ThisThreadId();
    std::wstring name, status;
    int progress;
    {
        std::lock_guard<std::mutex> lock(FLogActions->Lock);
        TVornLogAction* action = FLogActions->Find(AActionName, id);
        if (!action) {
            FLogActions->List.push_back(std::make_unique<TVornLogAction>());
            action = FLogActions->List.back().get();
        }
        action->SetThreadID(id);
        action->SetActionName(AActionName);
        action->SetStatus(AStatus);
        action->Start();
        name = action->ActionName();
        progress = action->Progress();
        status = action->Status() + L" [" + action->GetDuration() + L"]";
    }
    ReportAction(ASenderClassName, 0, name, progress, status);
}

void TVornLog::LogActionProgress(const TObject* ASender, const std::wstring& AActionName, int AProgress,
                                 const std::wstring& AStatus) {
    LogActionProgress(SenderClassName(ASender), AActionName, AProgress, AStatus);
}

void TVornLog::LogActionProgress(const std::wstring& ASenderClassName, const std::wstring& AActionName, int ACurrent,
                                 int AMax, const std::wstring& AStatus) {
    LogActionProgress(ASenderClassName, AActionName, Percentage(ACurrent, AMax), AStatus);
}

void TVornLog::LogActionProgress(const TObject* ASender, const std::wstring& AActionName, int ACurrent, int AMax,
                                 const std::wstring& AStatus) {
    LogActionProgress(SenderClassName(ASender), AActionName, Percentage(ACurrent, AMax), AStatus);
}

void TVornLog::LogActionProgress(const std::wstring& ASenderClassName, const std::wstring& AActionName, int AProgress,
                                 const std::wstring& AStatus) {
    TOpGuard guard(*this);
    if (!guard) return;
    const std::uint32_t id = ThisThreadId();
    bool report = false;
    TVornLogAction copy;
    {
        std::lock_guard<std::mutex> lock(FLogActions->Lock);
        TVornLogAction* action = FLogActions->Find(AActionName, id);
        if (!action) return;
        const int old = action->Progress();
        action->SetProgress(AProgress);
        action->SetStatus(AStatus);
        report = AProgress != old || MinutesBetween(Now(), action->LastProgressUpdate()) >= 1;
        copy = *action;
    }
    if (report) ReportAction(ASenderClassName, 1, copy.ActionName(), copy.Progress(), copy.Status() + L" [" + copy.GetDuration() + L"]");
    if (FVornLogListeners) FVornLogListeners->OnLogAction(copy);
}

void TVornLog::LogActionEnd(const TObject* ASender, const std::wstring& AActionName) {
    LogActionEnd(SenderClassName(ASender), AActionName);
}

void TVornLog::LogActionEnd(const std::wstring& ASenderClassName, const std::wstring& AActionName) {
    TOpGuard guard(*this);
    if (!guard) return;
    const std::uint32_t id = ThisThreadId();
    std::unique_ptr<TVornLogAction> action;
    {
        std::lock_guard<std::mutex> lock(FLogActions->Lock);
        auto& list = FLogActions->List;
        const auto it = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<TVornLogAction>& a) {
            return a->ThreadID() == id && SameText(a->ActionName(), AActionName);
        });
        if (it == list.end()) return;
        // Taken out of the list now: only this thread could end it, and nobody else reads it.
        action = std::move(*it);
        list.erase(it);
    }
    action->Stop();
    action->SetProgress(100);
    const std::wstring duration = action->GetDuration();
    ReportAction(ASenderClassName, 2, action->ActionName(), action->Progress(), action->Status() + L" [" + duration + L"]");
    if (LogLevel() == logDebug)
        Log(ASenderClassName, Format(L"Action: %s, Duration: %s", {action->ActionName(), duration}), false);
    if (FVornLogListeners) FVornLogListeners->OnLogAction(*action);
}

int TVornLog::ActionCount() const {
    TOpGuard guard(*this);
    if (!guard) return 0;
    std::lock_guard<std::mutex> lock(FLogActions->Lock);
    return static_cast<int>(FLogActions->List.size());
}

// ===============================================================================================================
// TVornLog: listeners

void TVornLog::AddListener(const std::wstring& AName, const TVornLogListenerClass& AVornLogListenerClass) {
    TOpGuard guard(*this);
    if (!guard) throw EVornLogException(L"The log is not active.");
    FVornLogListeners->Add(AName, AVornLogListenerClass, true);
}

void TVornLog::RemoveListener(const std::wstring& AName) {
    TOpGuard guard(*this);
    if (!guard) return;
    FVornLogListeners->Remove(AName);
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
    log->SetOutputToRemoteLog(AOutputToRemoteLog);
    log->SetOutputToLogFile(AOutputToLogFile);
    log->SetOutputToDebugger(AOutputToDebugger);
    log->SetOutputToEventLog(AOutputToEventLog);
    log->SetHostName(AHostName);
    log->SetPort(APort);
    log->SetFileName(AFileName);
    log->SetLogLevel(ALogLevel);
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
