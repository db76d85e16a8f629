/*
 * Reads processor load, the session client's address and the machine's own IPv4 addresses from
 * Windows. The load comes from two samples of a performance counter taken half a second apart.
 * Each sample is a raw registry blob that is walked with bounds checks, and the difference is set
 * against the elapsed milliseconds. Functions that fetch data are kept apart from those that
 * decode or compute, so the latter work on plain buffers and numbers. Only the address list is
 * cached between calls, under a lock.
 */
#include "VornWinAPI.h"

#include <iphlpapi.h>
#include <winperf.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "VornSystemHandles.h"
#include "VornSysUtils.h"

namespace vorn {

namespace {

// Copies with memcpy because offsets in the blob need not be aligned for T. AValue is written only
// on success.
template <typename T>
bool ReadAt(const std::uint8_t* ABase, std::size_t ASize, std::size_t AOffset, T& AValue) {
    // The offset is compared first so that the unsigned subtraction cannot wrap.
    if (AOffset > ASize || ASize - AOffset < sizeof(T)) return false;
    std::memcpy(&AValue, ABase + AOffset, sizeof(T));
    return true;
}

// Must match the "238" that TryGetProcessorTimeCounter queries, or the walk finds no object.
constexpr DWORD ProcessorObjectIndex = 238;
constexpr DWORD ProcessorTimeCounterIndex = 6;

}  // namespace

// Steps over object types until the processor object, then over its counter definitions until the
// wanted counter, and reads the value from the first instance's data. ASample stays untouched on
// failure.
bool ProcessorTimeCounterFromPerfData(const void* AData, std::size_t ASize, std::uint64_t& ASample) {
    const auto* base = static_cast<const std::uint8_t*>(AData);
    PERF_DATA_BLOCK block;
    if (!base || !ReadAt(base, ASize, 0, block)) return false;
    std::size_t objectAt = block.HeaderLength;
    for (DWORD i = 0; i < block.NumObjectTypes; ++i) {
        PERF_OBJECT_TYPE object;
        if (!ReadAt(base, ASize, objectAt, object)) return false;
        if (object.ObjectNameTitleIndex != ProcessorObjectIndex) {
            // A zero length would leave the offset in place and read the same object again.
            if (object.TotalByteLength == 0) return false;
            objectAt += object.TotalByteLength;
            continue;
        }
        std::size_t counterAt = objectAt + object.HeaderLength;
        for (DWORD c = 0; c < object.NumCounters; ++c) {
            PERF_COUNTER_DEFINITION counter;
            if (!ReadAt(base, ASize, counterAt, counter)) return false;
            if (counter.CounterNameTitleIndex == ProcessorTimeCounterIndex) {
                std::size_t blockAt = objectAt + object.DefinitionLength;
                if (object.NumInstances != PERF_NO_INSTANCES) {
                    if (object.NumInstances <= 0) return false;
                    PERF_INSTANCE_DEFINITION instance;
                    if (!ReadAt(base, ASize, blockAt, instance)) return false;
                    // The instance definition, with its name, precedes its counter block, and
                    // CounterOffset counts from the start of that block.
                    blockAt += instance.ByteLength;
                }
                return ReadAt(base, ASize, blockAt + counter.CounterOffset, ASample);
            }
            if (counter.ByteLength == 0) return false;
            counterAt += counter.ByteLength;
        }
        return false;
    }
    return false;
}

bool TryGetProcessorTimeCounter(std::uint64_t& ASample) {
    std::vector<std::uint8_t> buffer(65536);
    LONG rc;
    for (;;) {
        // Set afresh on each pass, since the performance key leaves the size undefined after
        // ERROR_MORE_DATA.
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD type = 0;
        rc = RegQueryValueExW(HKEY_PERFORMANCE_DATA, L"238", nullptr, &type, buffer.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            // Doubling from 64 KiB reaches this 64 MiB limit after ten steps; the call then fails
            // with ERROR_MORE_DATA.
            if (buffer.size() >= 64u * 1024 * 1024) break;
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == ERROR_SUCCESS) buffer.resize(size);
        break;
    }
    // Querying opens the predefined key implicitly; closing it releases the performance data
    // resources.
    RegCloseKey(HKEY_PERFORMANCE_DATA);
    if (rc != ERROR_SUCCESS) return false;
    return ProcessorTimeCounterFromPerfData(buffer.data(), buffer.size(), ASample);
}

// A result of 0 can also mean failure; TryGetProcessorTimeCounter tells the two apart.
std::uint64_t GetProcessorTimeCounter() {
    std::uint64_t sample = 0;
    return TryGetProcessorTimeCounter(sample) ? sample : 0;
}

// The samples count idle time in 100 ns units, 10,000 to the millisecond, so dividing by 100 and
// then by the milliseconds gives the idle percentage. A difference of 3,750,000 over 500 ms gives
// 37,500 / 500 = 75 idle, hence a load of 25.
int CPUUsageFromSamples(std::uint64_t AFirst, std::uint64_t ASecond, std::uint32_t AElapsedMs) {
    if (AElapsedMs == 0 || ASecond < AFirst) return 0;
    const std::uint64_t idle = (ASecond - AFirst) / 100;
    const double load = 100.0 - static_cast<double>(idle) / static_cast<double>(AElapsedMs);
    const double rounded = std::nearbyint(load);  // the default rounding mode: halves to even
    // The tick count is coarse, so idle time can slightly exceed the elapsed time and make the
    // load negative.
    if (rounded < 0) return 0;
    if (rounded > 100) return 100;
    return static_cast<int>(rounded);
}

// Blocks the calling thread for about half a second. Failures, exceptions included, give 0.
int GetCPUUsagePercent() {
    try {
        std::uint64_t first = 0, second = 0;
        const DWORD start = GetTickCount();
        if (!TryGetProcessorTimeCounter(first)) return 0;
        Sleep(500);
        if (!TryGetProcessorTimeCounter(second)) return 0;
        const DWORD end = GetTickCount();
        // The unsigned difference stays right when the tick count wraps between the samples.
        return CPUUsageFromSamples(first, second, end - start);
    } catch (...) {
        return 0;
    }
}

bool SessionClientAddressFromBuffer(const std::uint8_t (&ABuffer)[32], std::wstring& AAddress, std::uint16_t& APort) {
    std::uint32_t family = 0;
    std::memcpy(&family, ABuffer, sizeof(family));
    if (family != AF_INET) {
        APort = 0;
        AAddress.clear();
        return false;
    }
    // The port is in network byte order: bytes 13 and 61 give 13 * 256 + 61 = 3389.
    APort = static_cast<std::uint16_t>((ABuffer[4] << 8) | ABuffer[5]);
    AAddress = Format(L"%d.%d.%d.%d", {int(ABuffer[8]), int(ABuffer[9]), int(ABuffer[10]), int(ABuffer[11])});
    return true;
}

// If the query itself fails, both outputs keep their values; if the client's address is not IPv4,
// they are cleared and the last error is set to WSAEAFNOSUPPORT.
bool GetSessionClientAddress(HANDLE AServer, ULONG ASessionId, std::wstring& AAddress, std::uint16_t& APort) {
    using TQuery = BOOLEAN(WINAPI*)(HANDLE, ULONG, int, PVOID, ULONG, PULONG);
    // winsta.dll stays loaded once found: the status panel asks on every refresh.
    static const TQuery query = []() -> TQuery {
        HMODULE winsta = LoadLibraryExW(L"winsta.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!winsta) winsta = LoadLibraryW(L"winsta.dll");
        if (!winsta) return nullptr;
        return reinterpret_cast<TQuery>(
            reinterpret_cast<void*>(GetProcAddress(winsta, "WinStationQueryInformationW")));
    }();
    // The lookup runs once per process, so a failed one is not tried again.
    if (!query) return false;
    std::uint8_t buffer[32] = {};
    ULONG returned = 0;
    if (!query(AServer, ASessionId, 29, buffer, sizeof(buffer), &returned)) return false;
    std::wstring address = AAddress;
    std::uint16_t port = APort;
    if (!SessionClientAddressFromBuffer(buffer, address, port)) {
        AAddress = address;
        APort = port;
        SetLastError(WSAEAFNOSUPPORT);
        return false;
    }
    AAddress = address;
    APort = port;
    return true;
}

// The address is held in network byte order, so its bytes in memory are already in reading order.
std::wstring IPv4ToText(const in_addr& AAddress) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&AAddress);
    return Format(L"%d.%d.%d.%d", {int(b[0]), int(b[1]), int(b[2]), int(b[3])});
}

namespace {

std::vector<std::wstring> ReadLocalIPv4Addresses() {
    // The IPv4 address table: one light query (the adapter list with its unicast, DNS and gateway details costs
    // tens of milliseconds under Wine, and the status panel reads the addresses twice per refresh).
    std::vector<std::uint64_t> buffer(2048 / sizeof(std::uint64_t));
    ULONG size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
    DWORD rc;
    for (int attempt = 0;; ++attempt) {
        rc = GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data()), &size, FALSE);
        // At most five calls, as the table can grow between the size answer and the next read.
        if (rc != ERROR_INSUFFICIENT_BUFFER || attempt == 4) break;
        // The extra element covers the remainder of the division.
        buffer.resize(size / sizeof(std::uint64_t) + 1);
        size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
    }
    std::vector<std::wstring> result;
    // Having no addresses is a valid, empty answer; other errors raise.
    if (rc == ERROR_NO_DATA) return result;
    if (rc != NO_ERROR) RaiseLastOSError(rc);
    const auto* table = reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPADDRROW& row = table->table[i];
        in_addr address;
        address.s_addr = row.dwAddr;
        const auto* b = reinterpret_cast<const std::uint8_t*>(&address);
        if (row.dwAddr == 0 || b[0] == 127) continue;  // unconfigured, loopback
        if (row.wType & (MIB_IPADDR_DISCONNECTED | MIB_IPADDR_DELETED)) continue;
        result.push_back(IPv4ToText(address));
    }
    return result;
}

}  // namespace

// Repeated calls within LocalAddressesLifeMs get a copy of the last list, made while the lock is
// held.
std::vector<std::wstring> GetLocalIPv4Addresses() {
    struct TLastRead {
        std::mutex Lock;
        bool Valid = false;
        unsigned long long AtMs = 0;
        std::vector<std::wstring> Addresses;
    };
    static TLastRead* const last = new TLastRead;  // kept to the end: a worker may still ask during exit
    // Held during the read: a second caller waits for the read under way rather than making its own.
    std::lock_guard<std::mutex> hold(last->Lock);
    const unsigned long long now = ::GetTickCount64();
    if (last->Valid && now - last->AtMs < LocalAddressesLifeMs) return last->Addresses;
    // Cleared before the read so that an exception cannot leave the expired list marked as valid.
    last->Valid = false;
    last->Addresses = ReadLocalIPv4Addresses();  // a failure raises and leaves nothing kept
    last->AtMs = now;
    last->Valid = true;
    return last->Addresses;
}

}  // namespace vorn
