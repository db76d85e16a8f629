// The socket seam of the HTTP client: one TCP connection with time-outs and cancel, implemented once for
// Winsock (VornNetSocket_win.cpp) and once for POSIX (VornNetSocket_posix.cpp). Every wait is cut into short
// slices so that a cancel request from another thread, or the end of the whole exchange's time, ends it within
// about 50 ms.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VornHttpParser.h"

namespace vorn::net {

// What bounds every wait of one transfer: the time-outs (milliseconds), the cancel flag and, when TotalTimeout is
// set, the moment by which the whole exchange must be over.
struct TWaitControl {
    using TClock = std::chrono::steady_clock;

    int ConnectTimeout = 30000;
    int ReadTimeout = 60000;
    const std::atomic<bool>* Cancel = nullptr;
    int TotalTimeout = 0;  // > 0: Deadline is TotalTimeout ms after the exchange began
    TClock::time_point Deadline = TClock::time_point::max();

    void CheckCancel() const {
        if (Cancel && Cancel->load(std::memory_order_relaxed)) throw EVornHttpCancelled(L"Operation cancelled");
        if (Deadline != TClock::time_point::max() && TClock::now() >= Deadline)
            throw EVornHttpTimeout(L"The exchange did not finish within " + std::to_wstring(TotalTimeout) + L" ms");
    }
};

// A connected TCP socket, owned; closed by the destructor. Non-blocking underneath.
class TSocket {
public:
    enum class TDirection { Read, Write };

    TSocket() noexcept = default;
    ~TSocket();
    TSocket(TSocket&& AOther) noexcept;
    TSocket& operator=(TSocket&& AOther) noexcept;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // Resolves the host and connects to its addresses in turn, within the connect time-out in total (the name's
    // lookup included) and within the exchange's deadline.
    void Connect(const std::string& AHost, std::uint16_t APort, const TWaitControl& AWait);
    void Close() noexcept;
    bool Connected() const noexcept { return FHandle != InvalidHandle; }

    // One non-blocking call: bytes moved, 0 when the peer has closed (receive only), -1 when it would block.
    // Throws EVornHttpError when the connection failed.
    std::ptrdiff_t TryReceive(void* ABuffer, std::size_t ALength);
    std::ptrdiff_t TrySend(const void* AData, std::size_t ALength);
    // Waits until the socket is ready; EVornHttpTimeout after ATimeoutMs, EVornHttpCancelled on cancel.
    void Wait(TDirection ADirection, int ATimeoutMs, const TWaitControl& AWait);

    // Receives at least one byte (0 only at the peer's close), waiting at most the read time-out.
    std::size_t Receive(void* ABuffer, std::size_t ALength, const TWaitControl& AWait);
    void SendAll(const void* AData, std::size_t ALength, const TWaitControl& AWait);

private:
    // The platform's half of Connect (VornNetSocket_win.cpp, VornNetSocket_posix.cpp); the loop over the addresses
    // is the same everywhere (VornNetSocket.cpp).
    struct TEndpoint {
        int Family = 0;
        int Length = 0;
        alignas(8) unsigned char Address[128] = {};  // a socket address of Length bytes
    };
    static constexpr int ConnectPending = -1;
    // The TCP endpoints of a host and port, IPv4 and IPv6, in the resolver's order; EVornHttpError when the name
    // does not resolve. With ANumericOnly only an address literal is taken (no lookup): an empty list otherwise.
    static std::vector<TEndpoint> ResolveEndpoints(const std::string& AHost, std::uint16_t APort, bool ANumericOnly);
    // The endpoints of a resolver's list (addrinfo or ADDRINFOW).
    template <typename TAddrInfo>
    static std::vector<TEndpoint> EndpointsOf(const TAddrInfo* AList) {
        std::vector<TEndpoint> endpoints;
        for (const TAddrInfo* a = AList; a; a = a->ai_next) {
            if (a->ai_addrlen > sizeof(TEndpoint::Address)) continue;
            TEndpoint& e = endpoints.emplace_back();
            e.Family = a->ai_family;
            e.Length = static_cast<int>(a->ai_addrlen);
            std::memcpy(e.Address, a->ai_addr, a->ai_addrlen);
        }
        return endpoints;
    }
    // Opens a socket into this object (non-blocking, not inherited, no send delay) and starts connecting: 0 when
    // connected at once, ConnectPending while under way, otherwise the system's error code.
    int StartConnect(const TEndpoint& AEndpoint);
    // After ConnectPending: waits for the outcome; false on time-out, else true with the connection's error code
    // (0 when connected) in AError.
    bool FinishConnect(int ATimeoutMs, const TWaitControl& AWait, int& AError);

    static constexpr std::intptr_t InvalidHandle = -1;
    std::intptr_t FHandle = InvalidHandle;
};

// The first IPv4 address of a host name, resolved here (SOCKS 4 needs the address, not the name), within the
// connect time-out and the exchange's deadline.
std::array<std::uint8_t, 4> ResolveIPv4(const std::string& AHost, const TWaitControl& AWait);

namespace detail {
// Called on a name lookup's own thread just before the lookup (an address literal has none). The tests hold it
// there, as an unreachable DNS server holds the system's resolver; none by default.
void SetNameLookupHook(std::function<void(const std::string& AHost)> AHook);
}  // namespace detail

// A byte stream of one connection: the plain socket or TLS over it.
class TStream {
public:
    virtual ~TStream() = default;
    // Reads at least one byte; 0 at the end of the stream.
    virtual std::size_t Read(void* ABuffer, std::size_t ALength) = 0;
    virtual void Write(const void* AData, std::size_t ALength) = 0;
    // After Read answered 0: whether the end was announced by the protocol (always for plain TCP).
    virtual bool EndedCleanly() const { return true; }
};

class TSocketStream : public TStream {
public:
    TSocketStream(TSocket& ASocket, const TWaitControl& AWait) : FSocket(ASocket), FWait(AWait) {}
    std::size_t Read(void* ABuffer, std::size_t ALength) override { return FSocket.Receive(ABuffer, ALength, FWait); }
    void Write(const void* AData, std::size_t ALength) override { FSocket.SendAll(AData, ALength, FWait); }

private:
    TSocket& FSocket;
    const TWaitControl& FWait;
};

}  // namespace vorn::net
