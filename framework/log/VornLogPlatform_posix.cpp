// POSIX implementation of the log's operating-system seam.
#include "VornLogPlatform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "VornSysUtils.h"

namespace vorn::logplatform {

// Carries the log's datagrams and file writes over POSIX descriptors, which travel as the wider
// handle types of the header. A socket is opened, connected once and then sent on; a log file is
// opened under an exclusive lock, appended to or truncated, and closed. The socket functions
// report failure through their result, the file functions raise. The event log functions are
// empty, so callers need no platform switch.
TSocket UdpOpen() noexcept {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return s < 0 ? InvalidSocket : s;
}

void UdpClose(TSocket ASocket) noexcept {
    if (ASocket != InvalidSocket) ::close(static_cast<int>(ASocket));
}

// Connecting a UDP socket sends nothing, so true does not mean that a collector listens. The
// address is copied as it is, but the port arrives in host order and is swapped where needed: 9559
// (0x2557) goes out as the bytes 25 57.
bool UdpConnect(TSocket ASocket, const std::array<std::uint8_t, 4>& AAddress, std::uint16_t APort) noexcept {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(APort);
    std::memcpy(&a.sin_addr, AAddress.data(), 4);
    return ::connect(static_cast<int>(ASocket), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
}

bool UdpSend(TSocket ASocket, const char* AData, std::size_t ACount) noexcept {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t n = ::send(static_cast<int>(ASocket), AData, ACount, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(ACount)) return true;
        // Only a refused connection earns the second attempt; a full send buffer ends here at once
        // and the datagram is lost.
        if (n >= 0 || errno != ECONNREFUSED) return false;
    }
    return false;
}

namespace {
std::wstring ErrnoText(int AError) { return SysErrorMessage(static_cast<std::uint32_t>(AError)); }
}  // namespace

TFileHandle OpenLogFile(const std::wstring& AFileName, bool& ACreated) {
    const std::string name = WideToUtf8(AFileName);
    ACreated = false;
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes this fail if another process created the file since the first open, so
        // ACreated is true only for a file made here. The stream's constructor relies on that to
        // put the byte order mark into new files only.
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) throw EFCreateError(Format(L"Cannot create file \"%s\". %s", {AFileName, ErrnoText(errno)}));
        ACreated = true;
    } else if (fd < 0) {
        throw EFOpenError(Format(L"Cannot open file \"%s\". %s", {AFileName, ErrnoText(errno)}));
    }
    // One writer at a time (advisory here; Windows refuses other writers through the sharing mode).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept because close may change errno before the message is built.
        const int e = errno;
        ::close(fd);
        throw EFOpenError(Format(L"Cannot open file \"%s\". %s", {AFileName, ErrnoText(e)}));
    }
    return fd;
}

void CloseLogFile(TFileHandle AFile) noexcept {
    if (AFile != InvalidFile) ::close(static_cast<int>(AFile));
}

void AppendToLogFile(TFileHandle AFile, const char* AData, std::size_t ACount) {
    const int fd = static_cast<int>(AFile);
    if (::lseek(fd, 0, SEEK_END) < 0) throw EInOutError(SysErrorMessage(static_cast<std::uint32_t>(errno)));
    // A write may take only part of the data, so the loop goes on from the first byte not yet
    // written.
    while (ACount > 0) {
        const ssize_t n = ::write(fd, AData, ACount);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError(SysErrorMessage(static_cast<std::uint32_t>(errno)));
        }
        AData += n;
        ACount -= static_cast<std::size_t>(n);
    }
    // EINVAL and EROFS mean that the target does not support syncing, as with a device such as
    // /dev/null, and do not count as a failed write.
    if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS)
        throw EInOutError(SysErrorMessage(static_cast<std::uint32_t>(errno)));
}

void TruncateLogFile(TFileHandle AFile) {
    const int fd = static_cast<int>(AFile);
    if (::ftruncate(fd, 0) != 0) throw EInOutError(SysErrorMessage(static_cast<std::uint32_t>(errno)));
    ::lseek(fd, 0, SEEK_SET);
}

std::wstring DocumentsFolder() {
    const char* home = std::getenv("HOME");
    // Without HOME the result is "/Documents".
    std::string h = home ? home : "";
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return Utf8ToWide(h) + L"/Documents";
}

void ReportLogEvent(const std::wstring&, int, const std::wstring&) noexcept {}
void RegisterLogEventSource(const std::wstring&) noexcept {}
void UnregisterLogEventSource(const std::wstring&) noexcept {}

}  // namespace vorn::logplatform
