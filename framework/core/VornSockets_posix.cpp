// The one host name resolver of the framework (the log's collector, the HTTP client's SOCKS 4 proxy).
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "VornPlatform.h"
#include "VornSysUtils.h"

namespace vorn::platform {

int ResolveIPv4(const std::wstring& AHost, std::array<std::uint8_t, 4>& AAddress) noexcept {
    std::string host;
    try {
        host = WideToUtf8(AHost);
    } catch (...) {
        return EAI_MEMORY;
    }
    // getaddrinfo takes a C string, so a name with an embedded NUL would be cut there and a
    // different host looked up.
    if (host.empty() || host.find('\0') != std::string::npos) return EAI_NONAME;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0 || list == nullptr) return rc != 0 ? rc : EAI_NONAME;
    std::memcpy(AAddress.data(), &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, 4);
    ::freeaddrinfo(list);
    return 0;
}

std::wstring ResolveErrorText(int ACode) { return Utf8ToWide(::gai_strerror(ACode)); }

}  // namespace vorn::platform
