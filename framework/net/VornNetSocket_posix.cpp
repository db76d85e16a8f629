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
#include "VornPlatform.h"

namespace vorn::net {

namespace {

// Runs the platform half of TSocket over non-blocking BSD descriptors. Connect walks the list from
// ResolveEndpoints, calling StartConnect and, after ConnectPending, FinishConnect. Once connected,
// Receive and SendAll try TryReceive or TrySend first and call Wait when that answers -1.
// FinishConnect and Wait block in PollReady, whose polls last at most SliceMs, so a cancel is
// noticed between two slices.
constexpr int SliceMs = 50;

struct AddrInfoFree {
    void operator()(addrinfo* A) const noexcept { freeaddrinfo(A); }
};

// Waits for one event on the descriptor in slices, watching the cancel flag. True when ready, false on time-out.
bool PollReady(int AFd, short AEvents, int ATimeoutMs, const TWaitControl& AWait) {
    // Fixed once, so neither further slices nor interrupted polls lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (true) {
        AWait.CheckCancel();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The rest is cut to whole milliseconds: below 1 ms counts as timed out, and a time-out of
        // 0 returns false without polling.
        if (left.count() <= 0) return false;
        pollfd p{AFd, AEvents, 0};
        // With 120 ms left the polls last up to 50, 50 and 20 ms.
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), SliceMs)));
        // Also reached on POLLERR or POLLHUP, which poll reports unasked; the caller's next socket
        // call then finds the error.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) {
            // Saved first, since building the message may overwrite errno.
            int e = errno;
            throw EVornHttpError(L"Socket wait failed: " + SysErrorMessage(static_cast<std::uint32_t>(e)));
        }
    }
}

}  // namespace

void TSocket::Close() noexcept {
    if (FHandle != InvalidHandle) {
        ::close(static_cast<int>(FHandle));
        FHandle = InvalidHandle;
    }
}

std::vector<TSocket::TEndpoint> TSocket::ResolveEndpoints(const std::string& AHost, std::uint16_t APort,
                                                         bool ANumericOnly) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    if (ANumericOnly) hints.ai_flags = AI_NUMERICHOST;
    addrinfo* raw = nullptr;
    const std::string port = std::to_string(APort);
    const int rc = ::getaddrinfo(AHost.c_str(), port.c_str(), &hints, &raw);
    // The empty list tells Connect to look the name up on a worker thread instead.
    if ((rc != 0 || !raw) && ANumericOnly) return {};
    if (rc != 0 || !raw)
        throw EVornHttpError(L"Could not resolve host name \"" + Utf8ToWide(AHost) + L"\": " +
                             platform::ResolveErrorText(rc));
    // EndpointsOf copies the addresses, so the list can be freed on return, or when copying
    // throws.
    std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
    return EndpointsOf(list.get());
}

int TSocket::StartConnect(const TEndpoint& AEndpoint) {
    Close();
    // Setting close-on-exec at creation leaves no gap in which another thread's fork and exec
    // could inherit the descriptor.
    const int fd = ::socket(AEndpoint.Family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return errno;
    // Owned from here on: if connecting fails, the candidate's destructor closes it.
    FHandle = fd;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(AEndpoint.Address), static_cast<socklen_t>(AEndpoint.Length)) == 0)
        return 0;
    return errno == EINPROGRESS ? ConnectPending : errno;
}

bool TSocket::FinishConnect(int ATimeoutMs, const TWaitControl& AWait, int& AError) {
    const int fd = static_cast<int>(FHandle);
    // Writable means only that the attempt has ended, well or badly; SO_ERROR tells which.
    if (!PollReady(fd, POLLOUT, ATimeoutMs, AWait)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    AError = err;
    return true;
}

std::ptrdiff_t TSocket::TryReceive(void* ABuffer, std::size_t ALength) {
    while (true) {
        ssize_t n = ::recv(static_cast<int>(FHandle), ABuffer, ALength, 0);
        // For a non-empty buffer, 0 is the peer's orderly close, which Receive passes on as the
        // end.
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        int e = errno;
        throw EVornHttpError(L"Receive failed: " + SysErrorMessage(static_cast<std::uint32_t>(e)));
    }
}

std::ptrdiff_t TSocket::TrySend(const void* AData, std::size_t ALength) {
    while (true) {
        // Without MSG_NOSIGNAL, sending to a closed connection raises SIGPIPE, which by default
        // ends the process.
        ssize_t n = ::send(static_cast<int>(FHandle), AData, ALength, MSG_NOSIGNAL);
        // May be fewer bytes than asked; SendAll advances and sends the rest.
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
