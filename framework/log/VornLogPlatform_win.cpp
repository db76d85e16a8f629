// Windows implementation of the log's operating-system seam.
#include "VornLogPlatform.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <mutex>

#include "VornKernelHandles.h"
#include "VornPlatform.h"
#include "VornSysUtils.h"

namespace vorn::logplatform {

namespace {

// Carries the log's datagrams, file writes and event log entries over the Windows API. Winsock is
// started before a socket is opened, and that socket is then connected, sent on and closed. Socket
// and file handles are cast to the integer types of the header, where the invalid values of
// Windows become -1 and so match InvalidSocket and InvalidFile. File functions raise on failure,
// while the event log functions return silently.
bool StartWinsock() noexcept { return platform::StartWinsock() == 0; }

// An event source handle from RegisterEventSource.
VORN_NULL_HANDLE_TRAITS(EventSource, HANDLE, ::DeregisterEventSource)
using TUniqueEventSource = TUniqueHandle<EventSource>;

// Ends in a backslash, so that the source name can be appended directly.
const wchar_t* const EventLogKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

}  // namespace

TSocket UdpOpen() noexcept {
    if (!StartWinsock()) return InvalidSocket;
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return InvalidSocket;
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    return static_cast<TSocket>(s);
}

void UdpClose(TSocket ASocket) noexcept {
    if (ASocket != InvalidSocket) ::closesocket(static_cast<SOCKET>(ASocket));
}

bool UdpConnect(TSocket ASocket, const std::array<std::uint8_t, 4>& AAddress, std::uint16_t APort) noexcept {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(APort);
    std::memcpy(&a.sin_addr, AAddress.data(), 4);
    return ::connect(static_cast<SOCKET>(ASocket), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
}

bool UdpSend(TSocket ASocket, const char* AData, std::size_t ACount) noexcept {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int n = ::send(static_cast<SOCKET>(ASocket), AData, static_cast<int>(ACount), 0);
        if (n == static_cast<int>(ACount)) return true;
        // WSAECONNRESET is how Windows reports that an earlier datagram found no listener. Other
        // errors, such as a full send buffer, give up without a second attempt.
        if (n != SOCKET_ERROR || ::WSAGetLastError() != WSAECONNRESET) return false;
    }
    return false;
}

TFileHandle OpenLogFile(const std::wstring& AFileName, bool& ACreated) {
    ACreated = false;
    // FILE_SHARE_READ lets other programs read the log while it is open, but a second open for
    // writing fails and raises EFOpenError.
    HANDLE h = ::CreateFileW(AFileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = ::GetLastError();
        // A missing folder goes on to the creation as well; that does not make folders, so the
        // caller then gets EFCreateError.
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND)
            throw EFOpenError(Format(L"Cannot open file \"%s\". %s", {AFileName, SysErrorMessage(e)}));
        // CREATE_NEW fails if the file has appeared in the meantime, so ACreated is never set for
        // a file that someone else made.
        h = ::CreateFileW(AFileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            e = ::GetLastError();
            throw EFCreateError(Format(L"Cannot create file \"%s\". %s", {AFileName, SysErrorMessage(e)}));
        }
        ACreated = true;
    }
    return reinterpret_cast<TFileHandle>(h);
}

void CloseLogFile(TFileHandle AFile) noexcept {
    if (AFile != InvalidFile) ::CloseHandle(reinterpret_cast<HANDLE>(AFile));
}

void AppendToLogFile(TFileHandle AFile, const char* AData, std::size_t ACount) {
    HANDLE h = reinterpret_cast<HANDLE>(AFile);
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(h, zero, nullptr, FILE_END)) throw EInOutError(SysErrorMessage(::GetLastError()));
    while (ACount > 0) {
        // WriteFile takes a 32-bit count, so larger batches go out in pieces of at most 1 GiB: 2.5
        // GiB takes writes of 1, 1 and 0.5 GiB when each is written in full.
        const DWORD chunk = ACount > 0x40000000u ? 0x40000000u : static_cast<DWORD>(ACount);
        DWORD written = 0;
        if (!::WriteFile(h, AData, chunk, &written, nullptr)) throw EInOutError(SysErrorMessage(::GetLastError()));
        AData += written;
        ACount -= written;
    }
    // WriteFile may leave the data in the system's cache; the flush makes a disk error show up
    // here, while the caller still holds the batch.
    if (!::FlushFileBuffers(h)) throw EInOutError(SysErrorMessage(::GetLastError()));
}

void TruncateLogFile(TFileHandle AFile) {
    HANDLE h = reinterpret_cast<HANDLE>(AFile);
    LARGE_INTEGER zero{};
    // SetEndOfFile cuts at the current position, which an append leaves at the end of the file, so
    // the pointer has to move to the start first.
    if (!::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h))
        throw EInOutError(SysErrorMessage(::GetLastError()));
}

// Empty when the system cannot name the folder. A folder at a drive's root loses its backslash too
// ("D:\" becomes "D:"), so callers must add a delimiter before a file name.
std::wstring DocumentsFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    std::wstring r(path);
    while (!r.empty() && (r.back() == L'\\' || r.back() == L'/')) r.pop_back();
    return r;
}

void ReportLogEvent(const std::wstring& ASource, int AEventType, const std::wstring& AText) noexcept {
    const TUniqueEventSource source(::RegisterEventSourceW(nullptr, ASource.c_str()));
    // Without a handle there is nothing to report to, and the entry is dropped.
    if (!source) return;
    LPCWSTR strings[1] = {AText.c_str()};
    ::ReportEventW(source.get(), static_cast<WORD>(AEventType), 0, 0, nullptr, 1, 0, strings, nullptr);
}

// Writing under HKEY_LOCAL_MACHINE normally needs administrator rights; without them the key
// cannot be opened and nothing is registered. The try block keeps a failed allocation from leaving
// a noexcept function, which would end the program.
void RegisterLogEventSource(const std::wstring& ASource) noexcept {
    try {
        const std::wstring keyName = EventLogKey + ASource;
        TUniqueHKey key;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                              key.put(), nullptr) != ERROR_SUCCESS)
            return;
        std::wstring program(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
            if (n == 0) return;
            // A path that does not fit is cut and the returned length equals the buffer size, so
            // only a smaller result is complete. Otherwise the buffer doubles, from 260 to 520 to
            // 1040 characters, and the call is repeated.
            if (n < program.size()) {
                program.resize(n);
                break;
            }
            program.resize(program.size() * 2);
        }
        ::RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                         static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
        // The sum of the event type bits for error (1), warning (2) and information (4).
        const DWORD types = 7;
        ::RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof(types));
    } catch (...) {
    }
}

// Deletes the key together with its values; a key that has subkeys stays, because RegDeleteKeyW
// does not remove those.
void UnregisterLogEventSource(const std::wstring& ASource) noexcept {
    try {
        const std::wstring keyName = EventLogKey + ASource;
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyName.c_str());
    } catch (...) {
    }
}

}  // namespace vorn::logplatform
