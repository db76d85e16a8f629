// Windows-API helpers of the system information: the processor-load sampler, the remote
// session's client address and the local IPv4 address list. The readers of raw Windows data (a performance data block,
// a WinStation address buffer) are separate functions that take the bytes, so that any buffer can be checked.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// The raw 64-bit value of the processor-time counter (name index 6) of the first instance of the processor object
// (name index 238) in a performance data block (HKEY_PERFORMANCE_DATA). False when the block is too short or
// malformed, or the object or the counter is not in it; every offset is checked against ASize.
bool ProcessorTimeCounterFromPerfData(const void* AData, std::size_t ASize, std::uint64_t& ASample);
// Reads value "238" of HKEY_PERFORMANCE_DATA (65536 bytes first, doubled while more data is needed) and takes the
// sample from it; False when the query fails or the block does not hold the counter.
bool TryGetProcessorTimeCounter(std::uint64_t& ASample);
// The sample, or 0 when it cannot be taken.
std::uint64_t GetProcessorTimeCounter();
// The processor load in percent from two idle-time samples (100 ns units) taken AElapsedMs apart:
// 100 - ((ASecond - AFirst) div 100) / AElapsedMs, rounded half to even and kept within 0..100. 0 when no time
// passed or the counter went backwards.
int CPUUsageFromSamples(std::uint64_t AFirst, std::uint64_t ASecond, std::uint32_t AElapsedMs);
// Samples the counter twice, 500 ms apart; 0 when either sample cannot be taken.
int GetCPUUsagePercent();

// Reads a 32-byte WinStation client-address buffer (information class 29): family (32 bits, 2 = IPv4) at 0, port in
// network byte order at 4, the IPv4 bytes at 8. True with "%d.%d.%d.%d" and the port in host order for IPv4; for
// another family AAddress becomes empty, APort 0 and the result is False.
bool SessionClientAddressFromBuffer(const std::uint8_t (&ABuffer)[32], std::wstring& AAddress, std::uint16_t& APort);
// WinStationQueryInformationW (winsta.dll, looked up at run time) for the session; False and the outputs untouched
// when the call fails or does not exist; for a non-IPv4 client the thread's last error becomes 10047.
bool GetSessionClientAddress(HANDLE AServer, ULONG ASessionId, std::wstring& AAddress, std::uint16_t& APort);

// The machine's configured IPv4 addresses (loopback, unconfigured and disconnected ones excluded), in the order of the
// IP helper's address table. Raises the operating-system error when the table cannot be read.
// A table read less than LocalAddressesLifeMs ago answers again: the status panel, its tray hint and a read ahead
// of them ask within one refresh, and each read of the table is a round trip through the network driver (one to
// five milliseconds under Wine). Calls from several threads share one read.
std::vector<std::wstring> GetLocalIPv4Addresses();
constexpr unsigned long long LocalAddressesLifeMs = 1000;

// Dotted text of an IPv4 address given in network byte order.
std::wstring IPv4ToText(const in_addr& AAddress);

}  // namespace vorn
