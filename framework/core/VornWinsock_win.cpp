// Winsock, started once for the whole process by whichever module needs it first, and left running.
#include <winsock2.h>

#include <mutex>

#include "VornPlatform.h"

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

}  // namespace vorn::platform
