// The log file: the buffered writer (two buffers, a writer thread) and the file output of the log.
#include <algorithm>
#include <chrono>

#include "VornLogInternal.h"
#include "VornPlatform.h"

namespace vorn {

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
    if (!FThread.joinable()) FThread = std::thread([this]() noexcept { Execute(); });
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

namespace logdetail {

namespace {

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

}  // namespace

void TFileOutput::Write(const std::wstring& AFileName, const TStamp& AStamp, const std::wstring& AClassName,
                        std::wstring_view AText, int ARepeated) noexcept {
    try {
        if (!FStream && !AFileName.empty()) FStream = std::make_unique<TVornLogFileStream>(AFileName);
        if (!FStream) return;
        // The stamp's first 19 characters are the date-time of the line.
        const std::wstring_view when(AStamp.Text, 19);
        FLine.clear();
        if (ARepeated > 0) {
            AppendUtf8(FLine, when);
            FLine += ';';
            AppendUtf8(FLine, AClassName);
            FLine += ';';
            AppendUtf8(FLine, Format(L"Last message repeated %d time(s)", {ARepeated}));
            FLine += "\r\n";
        }
        AppendUtf8(FLine, when);
        FLine += ';';
        AppendUtf8(FLine, AClassName);
        FLine += ';';
        AppendUtf8(FLine, AText);
        FLine += "\r\n";
        FStream->AppendStr(std::string_view(FLine));
    } catch (...) {
        // A log file that cannot be opened must not disturb the caller; the next message tries again.
    }
}

void TFileOutput::Clear() noexcept {
    if (!FStream) return;
    try {
        FStream->Clear();
    } catch (...) {
    }
}

}  // namespace logdetail

}  // namespace vorn
