#include "VornNetSocket.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "VornPlatform.h"
#include "VornSync.h"

namespace vorn::net {

namespace {

std::wstring Endpoint(const std::string& AHost, std::uint16_t APort) {
    return Utf8ToWide(AHost) + L":" + std::to_wstring(APort);
}

std::mutex GHookLock;
std::function<void(const std::string&)> GNameLookupHook;

void RunNameLookupHook(const std::string& AHost) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(GHookLock);
        hook = GNameLookupHook;
    }
    if (hook) hook(AHost);
}

// Runs AResolve (a blocking name lookup) on a thread of its own and waits for its answer until ADeadline, in
// slices of 50 ms that watch the cancel flag and the exchange's deadline. The system resolver has no time-out
// that a caller sets (an unreachable DNS server holds it 6-7 s and longer): a lookup that is not done in time is
// given up with EVornHttpTimeout, and its thread ends by itself when the resolver answers (the program's end
// waits for it a while, as for every self-ending thread).
template <typename T>
T ResolveWithin(std::function<T()> AResolve, const std::string& AHost, TWaitControl::TClock::time_point ADeadline,
                const TWaitControl& AWait) {
    struct TLookup {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        T Result{};
        std::exception_ptr Error;
    };
    auto lookup = std::make_shared<TLookup>();
    StartSelfEndingThread([lookup, resolve = std::move(AResolve), host = AHost] {
        T result{};
        std::exception_ptr error;
        try {
            RunNameLookupHook(host);
            result = resolve();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(lookup->Lock);
        lookup->Result = std::move(result);
        lookup->Error = error;
        lookup->Finished = true;
        lookup->Done.notify_all();
    });
    const auto started = TWaitControl::TClock::now();
    std::unique_lock<std::mutex> lock(lookup->Lock);
    while (!lookup->Finished) {
        AWait.CheckCancel();
        const auto now = TWaitControl::TClock::now();
        if (now >= ADeadline) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
            throw EVornHttpTimeout(L"The host name \"" + Utf8ToWide(AHost) + L"\" did not resolve within " +
                                   std::to_wstring(waited) + L" ms");
        }
        lookup->Done.wait_for(lock, std::min<TWaitControl::TClock::duration>(std::chrono::milliseconds(50),
                                                                            ADeadline - now));
    }
    if (lookup->Error) std::rethrow_exception(lookup->Error);
    return std::move(lookup->Result);
}

// The moment by which a connection, its name lookup included, must be made.
TWaitControl::TClock::time_point ConnectDeadline(const TWaitControl& AWait) {
    const auto connect = TWaitControl::TClock::now() + std::chrono::milliseconds(AWait.ConnectTimeout);
    return std::min(connect, AWait.Deadline);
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
    const auto deadline = ConnectDeadline(AWait);
    // An address literal needs no lookup; a name is looked up on a worker, within the deadline.
    std::vector<TEndpoint> endpoints = ResolveEndpoints(AHost, APort, /*ANumericOnly*/ true);
    if (endpoints.empty())
        endpoints = ResolveWithin<std::vector<TEndpoint>>(
            [AHost, APort] { return ResolveEndpoints(AHost, APort, false); }, AHost, deadline, AWait);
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

std::array<std::uint8_t, 4> ResolveIPv4(const std::string& AHost, const TWaitControl& AWait) {
    return ResolveWithin<std::array<std::uint8_t, 4>>(
        [AHost] {
            std::array<std::uint8_t, 4> address{};
            const int rc = platform::ResolveIPv4(Utf8ToWide(AHost), address);
            if (rc != 0)
                throw EVornHttpError(L"Could not resolve host name \"" + Utf8ToWide(AHost) + L"\": " +
                                     platform::ResolveErrorText(rc));
            return address;
        },
        AHost, ConnectDeadline(AWait), AWait);
}

namespace detail {
void SetNameLookupHook(std::function<void(const std::string& AHost)> AHook) {
    std::lock_guard<std::mutex> lock(GHookLock);
    GNameLookupHook = std::move(AHook);
}
}  // namespace detail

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
