#include "VornNetSocket.h"

#include <utility>

namespace vorn::net {

TSocket::~TSocket() { Close(); }

TSocket::TSocket(TSocket&& AOther) noexcept : FHandle(std::exchange(AOther.FHandle, InvalidHandle)) {}

TSocket& TSocket::operator=(TSocket&& AOther) noexcept {
    if (this != &AOther) {
        Close();
        FHandle = std::exchange(AOther.FHandle, InvalidHandle);
    }
    return *this;
}

std::size_t TSocket::Receive(void* ABuffer, std::size_t ALength, const TWaitControl& AWait) {
    while (true) {
        AWait.CheckCancel();
        std::ptrdiff_t n = TryReceive(ABuffer, ALength);
        if (n >= 0) return static_cast<std::size_t>(n);
        Wait(TDirection::Read, AWait.ReadTimeout, AWait);
    }
}

void TSocket::SendAll(const void* AData, std::size_t ALength, const TWaitControl& AWait) {
    const char* p = static_cast<const char*>(AData);
    while (ALength > 0) {
        AWait.CheckCancel();
        std::ptrdiff_t n = TrySend(p, ALength);
        if (n < 0) {
            Wait(TDirection::Write, AWait.ReadTimeout, AWait);
            continue;
        }
        p += n;
        ALength -= static_cast<std::size_t>(n);
    }
}

}  // namespace vorn::net
