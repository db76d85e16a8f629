// The socket seam on POSIX: BSD sockets, non-blocking, poll().
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "VornNetSocket.h"

namespace vorn::net {

namespace {

constexpr int SliceMs = 50;

std::wstring Endpoint(const std::string& AHost, std::uint16_t APort) {
    return Utf8ToWide(AHost) + L":" + std::to_wstring(APort);
}

struct AddrInfoFree {
    void operator()(addrinfo* A) const noexcept { freeaddrinfo(A); }
};

// Waits for one event on the descriptor in slices, watching the cancel flag. True when ready, false on time-out.
bool PollReady(int AFd, short AEvents, int ATimeoutMs, const TWaitControl& AWait) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (true) {
        AWait.CheckCancel();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{AFd, AEvents, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), SliceMs)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) {
            int e = errno;
            throw EVornHttpError(L"Socket wait failed: " + SysErrorMessage(static_cast<std::uint32_t>(e)));
        }
    }
}

}  // namespace

std::array<std::uint8_t, 4> ResolveIPv4(const std::string& AHost) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    int rc = ::getaddrinfo(AHost.c_str(), nullptr, &hints, &raw);
    if (rc != 0 || !raw)
        throw EVornHttpError(L"Could not resolve host name \"" + Utf8ToWide(AHost) + L"\": " +
                             Utf8ToWide(gai_strerror(rc)));
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    std::array<std::uint8_t, 4> r{};
    std::memcpy(r.data(), &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, 4);
    return r;
}

void TSocket::Close() noexcept {
    if (FHandle != InvalidHandle) {
        ::close(static_cast<int>(FHandle));
        FHandle = InvalidHandle;
    }
}

void TSocket::Connect(const std::string& AHost, std::uint16_t APort, const TWaitControl& AWait) {
    Close();
    AWait.CheckCancel();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* raw = nullptr;
    std::string port = std::to_string(APort);
    int rc = ::getaddrinfo(AHost.c_str(), port.c_str(), &hints, &raw);
    if (rc != 0 || !raw)
        throw EVornHttpError(L"Could not resolve host name \"" + Utf8ToWide(AHost) + L"\": " +
                             Utf8ToWide(gai_strerror(rc)));
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWait.ConnectTimeout);
    int lastError = 0;
    bool timedOut = false;
    for (addrinfo* a = list.get(); a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        TSocket candidate;
        candidate.FHandle = fd;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                lastError = errno;
                continue;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!PollReady(fd, POLLOUT, static_cast<int>(std::max<long long>(left.count(), 0)), AWait)) {
                timedOut = true;
                break;
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                lastError = err;
                continue;
            }
        }
        *this = std::move(candidate);
        return;
    }
    if (timedOut) throw EVornHttpTimeout(L"Connection to " + Endpoint(AHost, APort) + L" timed out");
    throw EVornHttpError(L"Could not connect to " + Endpoint(AHost, APort) + L": " +
                         SysErrorMessage(static_cast<std::uint32_t>(lastError)));
}

std::ptrdiff_t TSocket::TryReceive(void* ABuffer, std::size_t ALength) {
    while (true) {
        ssize_t n = ::recv(static_cast<int>(FHandle), ABuffer, ALength, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        int e = errno;
        throw EVornHttpError(L"Receive failed: " + SysErrorMessage(static_cast<std::uint32_t>(e)));
    }
}

std::ptrdiff_t TSocket::TrySend(const void* AData, std::size_t ALength) {
    while (true) {
        ssize_t n = ::send(static_cast<int>(FHandle), AData, ALength, MSG_NOSIGNAL);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        int e = errno;
        throw EVornHttpError(L"Send failed: " + SysErrorMessage(static_cast<std::uint32_t>(e)));
    }
}

void TSocket::Wait(TDirection ADirection, int ATimeoutMs, const TWaitControl& AWait) {
    if (!PollReady(static_cast<int>(FHandle), ADirection == TDirection::Read ? POLLIN : POLLOUT, ATimeoutMs, AWait))
        throw EVornHttpTimeout(ADirection == TDirection::Read
                                   ? Format(L"Read timed out: no data from the peer for %d ms", {ATimeoutMs})
                                   : Format(L"Send timed out: the peer accepted no data for %d ms", {ATimeoutMs}));
}

}  // namespace vorn::net
