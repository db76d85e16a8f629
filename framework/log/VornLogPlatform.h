// What the log needs from the operating system: UDP datagrams, the log file, the user's documents folder and the
// Windows event log (the debugger output and file-name rules are the core's). One implementation for Windows (VornLogPlatform_win.cpp) and one for
// POSIX (VornLogPlatform_posix.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::logplatform {

// ---- UDP
using TSocket = std::intptr_t;
constexpr TSocket InvalidSocket = -1;
// A UDP socket for sending (non-blocking, so a full send buffer drops the datagram instead of blocking the caller).
TSocket UdpOpen() noexcept;
void UdpClose(TSocket ASocket) noexcept;
// Points the socket at an IPv4 address (network order) and port (a connected UDP socket skips the route lookup of
// every send).
bool UdpConnect(TSocket ASocket, const std::array<std::uint8_t, 4>& AAddress, std::uint16_t APort) noexcept;
// Sends one datagram to the connected address. An error left by an earlier datagram (an ICMP "port unreachable"
// while no collector listened) is reported by one send; that send is tried once more.
bool UdpSend(TSocket ASocket, const char* AData, std::size_t ACount) noexcept;

// ---- Log file
using TFileHandle = std::intptr_t;
constexpr TFileHandle InvalidFile = -1;
// Opens the file for reading and writing, refusing other writers; creates it when missing (ACreated true).
// Raises EFOpenError / EFCreateError with the system's message.
TFileHandle OpenLogFile(const std::wstring& AFileName, bool& ACreated);
void CloseLogFile(TFileHandle AFile) noexcept;
// Appends the bytes at the end of the file and forces them to disk; raises EInOutError on failure.
void AppendToLogFile(TFileHandle AFile, const char* AData, std::size_t ACount);
// Truncates the file to zero bytes; raises EInOutError on failure.
void TruncateLogFile(TFileHandle AFile);

// ---- Folders
// The user's documents folder (CSIDL_PERSONAL on Windows, $HOME/Documents elsewhere), without a final delimiter.
std::wstring DocumentsFolder();

// ---- Event log
// Event types as ReportEventW takes them.
constexpr int EventTypeError = 1;
constexpr int EventTypeWarning = 2;
// Reports one entry (category 0, event ID 0, one insertion string) under the source; failures are swallowed.
// Does nothing off Windows.
void ReportLogEvent(const std::wstring& ASource, int AEventType, const std::wstring& AText) noexcept;
// Writes EventMessageFile (the running program) and TypesSupported (7) under
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<ASource>; failures are silent.
void RegisterLogEventSource(const std::wstring& ASource) noexcept;
void UnregisterLogEventSource(const std::wstring& ASource) noexcept;

}  // namespace vorn::logplatform
