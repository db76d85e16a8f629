#include "VornNetSocket.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "VornPlatform.h"

namespace vorn::net {

namespace {
std::wstring Endpoint(const std::string& AHost, std::uint16_t APort) {
    return Utf8ToWide(AHost) + L":" + std::to_wstring(APort);
}
}  // namespace

TSocket::~TSocket() { Close(); }

TSocket::TSocket(TSocket&& AOther) noexcept : FHandle(std::exchange(AOther.FHandle, InvalidHandle)) {}

TSocket& TSocket::operator=(TSocket&& AOther) noexcept {
    if (this != &AOther) {
        Close();
        FHandle = std::exchange(AOther.FHandle, InvalidHandle);
    }
    return *this;
}

void TSocket::Connect(const std::string& AHost, std::uint16_t APort, const TWaitControl& AWait) {
    Close();
    AWait.CheckCancel();
    const std::vector<TEndpoint> endpoints = ResolveEndpoints(AHost, APort);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWait.ConnectTimeout);
    int lastError = 0;
    for (const TEndpoint& endpoint : endpoints) {
        TSocket candidate;
        int error = candidate.StartConnect(endpoint);
        if (error == ConnectPending) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!candidate.FinishConnect(static_cast<int>(std::max<long long>(left.count(), 0)), AWait, error))
                throw EVornHttpTimeout(L"Connection to " + Endpoint(AHost, APort) + L" timed out");
        }
        if (error == 0) {
            *this = std::move(candidate);
            return;
        }
        lastError = error;
    }
    throw EVornHttpError(L"Could not connect to " + Endpoint(AHost, APort) + L": " +
                         SysErrorMessage(static_cast<std::uint32_t>(lastError)));
}

std::array<std::uint8_t, 4> ResolveIPv4(const std::string& AHost) {
    std::array<std::uint8_t, 4> address{};
    const int rc = platform::ResolveIPv4(Utf8ToWide(AHost), address);
    if (rc != 0)
        throw EVornHttpError(L"Could not resolve host name \"" + Utf8ToWide(AHost) + L"\": " + platform::ResolveErrorText(rc));
    return address;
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
