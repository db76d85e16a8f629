// UDP datagrams to the log collector: the collector's socket, and the datagrams of messages and actions, built on
// the stack (a usual message needs no allocation) and sent on the connected socket.
#include <algorithm>
#include <cstring>

#include "VornLogInternal.h"
#include "VornPlatform.h"

namespace vorn::logdetail {

logplatform::TSocket TCollector::Open() {
    std::lock_guard<std::mutex> lock(FLock);
    logplatform::TSocket s = FSocket.load(std::memory_order_relaxed);
    if (s != logplatform::InvalidSocket) return s;
    if (FTried && platform::TickCount() - FFailTick < RetryAfterMs) return logplatform::InvalidSocket;
    FTried = true;
    std::array<std::uint8_t, 4> address{};
    if (platform::ResolveIPv4(FHostName, address) == 0) {
        s = logplatform::UdpOpen();
        if (s != logplatform::InvalidSocket && !logplatform::UdpConnect(s, address, FPort)) {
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

namespace {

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

// The fields every datagram starts with: application, thread name, thread ID, timestamp and class, "|" between.
// HeaderBytes is room enough for them.
std::size_t HeaderBytes(const std::wstring& AApplicationName, const TStamp& AStamp, const std::wstring& AClassName) {
    return TDatagram::AsciiBound(AApplicationName.size() + AStamp.ThreadName().size() + 23 + AClassName.size()) + 16;
}
void PutHeader(TDatagram& AOut, const std::wstring& AApplicationName, const TStamp& AStamp,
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

}  // namespace

void SendDatagram(const TSettings& ASettings, int AMaxSize, const TStamp& AStamp, const std::wstring& AClassName,
                  const wchar_t* ATypeWord, std::wstring_view AText) noexcept {
    if (AText.empty()) return;
    try {
        const std::wstring_view typeWord(ATypeWord);
        TDatagram d(HeaderBytes(ASettings.ApplicationName, AStamp, AClassName) +
                    TDatagram::AsciiBound(typeWord.size() + AText.size()) + 2);
        PutHeader(d, ASettings.ApplicationName, AStamp, AClassName);
        d.Put('|');
        d.PutAscii(typeWord);
        const std::size_t headerLength = d.Size();
        d.Put('|');
        d.PutAscii(AText);
        const std::size_t textStart = headerLength + 1;
        const std::size_t textLength = d.Size() - textStart;

        std::size_t partLength = textLength;
        if (AMaxSize != -1) {
            const long long l = static_cast<long long>(AMaxSize) - static_cast<long long>(headerLength);
            if (l <= 0) return;
            partLength = static_cast<std::size_t>(l);
        }
        const logplatform::TSocket socket = ASettings.Collector->Socket();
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

void SendActionDatagram(const TSettings& ASettings, const TStamp& AStamp, const std::wstring& AClassName, int AState,
                        const std::wstring& AActionName, int AProgress, const std::wstring& AStatus) noexcept {
    try {
        TDatagram d(HeaderBytes(ASettings.ApplicationName, AStamp, AClassName) +
                    TDatagram::AsciiBound(AActionName.size() + AStatus.size()) + 40);
        PutHeader(d, ASettings.ApplicationName, AStamp, AClassName);
        d.Put("|PROGRESS|");
        d.PutDecimal(AState);
        d.Put('&');
        d.PutAscii(AActionName);
        d.Put('&');
        d.PutDecimal(AProgress);
        d.Put('&');
        d.PutAscii(AStatus);
        const logplatform::TSocket socket = ASettings.Collector->Socket();
        if (socket == logplatform::InvalidSocket) return;
        logplatform::UdpSend(socket, d.Data(), d.Size());
    } catch (...) {
    }
}

}  // namespace vorn::logdetail
