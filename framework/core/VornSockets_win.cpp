// Winsock, started once for the whole process by whichever module needs it first and left running, and the one
// host name resolver of the framework (the log's collector, the HTTP client's SOCKS 4 proxy).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

#include "VornPlatform.h"
#include "VornSysUtils.h"

namespace vorn::platform {

int StartWinsock() noexcept {
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] {
        WSADATA data{};
        result = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    return result;
}

int ResolveIPv4(const std::wstring& AHost, std::array<std::uint8_t, 4>& AAddress) noexcept {
    if (const int started = StartWinsock(); started != 0) return started;
    if (AHost.empty() || AHost.find(L'\0') != std::wstring::npos) return WSAHOST_NOT_FOUND;
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    ADDRINFOW* list = nullptr;
    const int rc = ::GetAddrInfoW(AHost.c_str(), nullptr, &hints, &list);
    if (rc != 0 || list == nullptr) return rc != 0 ? rc : WSAHOST_NOT_FOUND;
    std::memcpy(AAddress.data(), &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, 4);
    ::FreeAddrInfoW(list);
    return 0;
}

std::wstring ResolveErrorText(int ACode) { return SysErrorMessage(static_cast<std::uint32_t>(ACode)); }

}  // namespace vorn::platform
