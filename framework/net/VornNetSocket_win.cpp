// The socket seam on Windows: Winsock 2, non-blocking, select().
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "VornNetSocket.h"
#include "VornPlatform.h"

namespace vorn::net {

namespace {

// Runs the platform half of TSocket over non-blocking Winsock sockets. ResolveEndpoints starts
// Winsock and lists the addresses; Connect then calls StartConnect for one after another and,
// after ConnectPending, FinishConnect. Later, Receive and SendAll call Wait whenever TryReceive or
// TrySend answers -1. Both kinds of waiting go through SelectReady, which sleeps at most SliceMs
// at a time so that a cancel is noticed between slices.
constexpr int SliceMs = 50;

// Winsock is started once for the process (by the core) and left running.
void EnsureWinsock() {
    // The result is itself a system error code, so it goes straight into the message.
    const int result = platform::StartWinsock();
    if (result != 0) throw EVornHttpError(L"Winsock could not be started: " + SysErrorMessage(static_cast<std::uint32_t>(result)));
}

struct AddrInfoFree {
    void operator()(ADDRINFOW* A) const noexcept { FreeAddrInfoW(A); }
};

// Waits in slices, watching the cancel flag. True when ready (or failed, for a connect), false on time-out.
bool SelectReady(SOCKET AS, bool ARead, bool AConnect, int ATimeoutMs, const TWaitControl& AWait) {
    // The end is fixed before the loop, so the slices together stay within ATimeoutMs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (true) {
        AWait.CheckCancel();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A time-out of 0 ends here without a single select.
        if (left.count() <= 0) return false;
        long slice = static_cast<long>(std::min<long long>(left.count(), SliceMs));
        // select overwrites the sets with its result, so they are filled anew for every slice.
        fd_set rw, ex;
        FD_ZERO(&rw);
        FD_ZERO(&ex);
        FD_SET(AS, &rw);
        FD_SET(AS, &ex);
        // Seconds and microseconds: a slice of 50 ms becomes 0 s and 50000 us.
        timeval tv{slice / 1000, (slice % 1000) * 1000};
        // Winsock ignores the first argument. It reports a failed connect in the except set, not
        // the write set; without that set a refused connection would look like a time-out.
        int r = ::select(0, ARead ? &rw : nullptr, ARead ? nullptr : &rw, AConnect ? &ex : nullptr, &tv);
        if (r > 0) return true;
        if (r == SOCKET_ERROR)
            throw EVornHttpError(L"Socket wait failed: " + SysErrorMessage(static_cast<std::uint32_t>(WSAGetLastError())));
    }
}

}  // namespace

void TSocket::Close() noexcept {
    if (FHandle != InvalidHandle) {
        ::closesocket(static_cast<SOCKET>(FHandle));
        FHandle = InvalidHandle;
    }
}

std::vector<TSocket::TEndpoint> TSocket::ResolveEndpoints(const std::string& AHost, std::uint16_t APort,
                                                         bool ANumericOnly) {
    // Must come before GetAddrInfoW, which fails while Winsock is not started. Connect resolves
    // before it opens a socket, so StartConnect relies on this call too.
    EnsureWinsock();
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    if (ANumericOnly) hints.ai_flags = AI_NUMERICHOST;
    ADDRINFOW* raw = nullptr;
    const std::wstring host = Utf8ToWide(AHost);
    const std::wstring port = std::to_wstring(APort);
    const int rc = ::GetAddrInfoW(host.c_str(), port.c_str(), &hints, &raw);
    // A host that is not an address literal ends here, and Connect turns to the worker lookup.
    if ((rc != 0 || !raw) && ANumericOnly) return {};
    if (rc != 0 || !raw)
        throw EVornHttpError(L"Could not resolve host name \"" + host + L"\": " + platform::ResolveErrorText(rc));
    // Frees the list on every way out; the returned endpoints hold their own copies.
    std::unique_ptr<ADDRINFOW, AddrInfoFree> list(raw);
    return EndpointsOf(list.get());
}

int TSocket::StartConnect(const TEndpoint& AEndpoint) {
    Close();
    const SOCKET s = ::WSASocketW(AEndpoint.Family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return WSAGetLastError();
    // Stored before connecting, so the destructor closes the socket if the attempt fails.
    FHandle = static_cast<std::intptr_t>(s);
    // Switched before connect, which would otherwise block without watching the cancel flag.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    if (::connect(s, reinterpret_cast<const sockaddr*>(AEndpoint.Address), AEndpoint.Length) == 0) return 0;
    const int e = WSAGetLastError();
    // Winsock reports a connect under way as WSAEWOULDBLOCK, where POSIX uses EINPROGRESS.
    return e == WSAEWOULDBLOCK ? ConnectPending : e;
}

bool TSocket::FinishConnect(int ATimeoutMs, const TWaitControl& AWait, int& AError) {
    const SOCKET s = static_cast<SOCKET>(FHandle);
    // True covers a failed attempt as well, so the outcome is read from SO_ERROR.
    if (!SelectReady(s, false, true, ATimeoutMs, AWait)) return false;
    int err = 0;
    int len = sizeof err;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    AError = err;
    return true;
}

std::ptrdiff_t TSocket::TryReceive(void* ABuffer, std::size_t ALength) {
    // Winsock takes the length as an int. A 3 GiB request is cut to 1073741824 bytes instead of
    // turning negative in the cast.
    int len = static_cast<int>(std::min<std::size_t>(ALength, 1 << 30));
    int n = ::recv(static_cast<SOCKET>(FHandle), static_cast<char*>(ABuffer), len, 0);
    if (n >= 0) return n;
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return -1;
    throw EVornHttpError(L"Receive failed: " + SysErrorMessage(static_cast<std::uint32_t>(e)));
}

std::ptrdiff_t TSocket::TrySend(const void* AData, std::size_t ALength) {
    // The same cap shortens a large send; SendAll loops until the rest is gone.
    int len = static_cast<int>(std::min<std::size_t>(ALength, 1 << 30));
    int n = ::send(static_cast<SOCKET>(FHandle), static_cast<const char*>(AData), len, 0);
    if (n >= 0) return n;
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return -1;
    throw EVornHttpError(L"Send failed: " + SysErrorMessage(static_cast<std::uint32_t>(e)));
}

void TSocket::Wait(TDirection ADirection, int ATimeoutMs, const TWaitControl& AWait) {
    // The time-out covers this one wait and starts afresh with the next, while the exchange's
    // deadline still applies through CheckCancel.
    if (!SelectReady(static_cast<SOCKET>(FHandle), ADirection == TDirection::Read, false, ATimeoutMs, AWait))
        throw EVornHttpTimeout(ADirection == TDirection::Read
                                   ? Format(L"Read timed out: no data from the peer for %d ms", {ATimeoutMs})
                                   : Format(L"Send timed out: the peer accepted no data for %d ms", {ATimeoutMs}));
}

}  // namespace vorn::net
