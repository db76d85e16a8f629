/*
 * Reads facts about the machine, its Windows version, hardware, drives, network and session, and
 * turns them into text for display or a plain report. Pure helpers that format or decide on given
 * values stand apart from the methods that query Windows, so a rule can be run on values that are
 * passed in. List methods refill a member list and return a reference to it, so a later call of
 * the same method replaces what an earlier caller still holds. The version data is read once per
 * process, while the internet state is kept for a minute at a time. The asynchronous probe runs
 * its GET on a worker thread and hands the answer back through the main thread's queue, with a
 * shared state block that outlives the object if need be.
 */
#include "VornSystemInformation.h"

#include "VornPlatform.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <lm.h>
#include <nb30.h>
#include <shlobj.h>
#define SECURITY_WIN32
#include <secext.h>
#include <winspool.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "VornScopeExit.h"
#include "VornSync.h"
#include "VornSystemHandles.h"
#include "VornSystemLibraries.h"
#include "VornHttp.h"
#include "VornWinAPI.h"
#include "VornWindows.h"

#ifndef VORN_INTERNET_PROBE_URL
// Defined only when the build has not set it already, so a build can point the probe elsewhere. It
// must be a narrow UTF-8 literal, because DefaultInternetProbeURL converts it with Utf8ToWide.
#define VORN_INTERNET_PROBE_URL "https://www.probe.example/"
#endif

namespace vorn {


namespace {

const wchar_t* const CRLF = L"\r\n";

// Strips backslashes from both ends, since RegOpenKeyExW wants a subkey path without a leading
// one. "\HARDWARE\Bios\" becomes "HARDWARE\Bios"; a string of backslashes alone becomes empty,
// which opens the root itself.
std::wstring RegistryPath(std::wstring AKey) {
    while (!AKey.empty() && AKey.front() == L'\\') AKey.erase(0, 1);
    while (!AKey.empty() && AKey.back() == L'\\') AKey.pop_back();
    return AKey;
}

// Libraries that only some reads need (version, netapi32, winspool, secur32) are loaded on first use instead of at
// program start (the core's tables), so that a program's window shows before it pays for them.

std::optional<TVersionNumbers> Kernel32ProductVersion() {
    // The product version stored in the system's own kernel32.dll. Unlike GetVersionExW, that
    // resource does not depend on which Windows versions the program's manifest declares. Each
    // failing step gives nullopt, which lets ResolveOSVersion fall back to the next source.
    const syslib::TVersionDll& api = syslib::VersionDll();
    if (!api.GetFileVersionInfoSizeW || !api.GetFileVersionInfoW || !api.VerQueryValueW) return std::nullopt;
    wchar_t system[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length written, so the buffer holds
    // no usable path then.
    if (n == 0 || n >= MAX_PATH) return std::nullopt;
    std::wstring path = std::wstring(system) + L"\\kernel32.dll";
    DWORD ignored = 0;
    DWORD size = api.GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<std::uint8_t> data(size);
    if (!api.GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return std::nullopt;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The "\" block is the fixed version structure. The pointer received leads into the data
    // buffer, so the numbers have to be copied out before that buffer goes; the length check
    // guards against a shorter block.
    if (!api.VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    // Each DWORD packs two 16-bit numbers: the MS one holds major and minor, and the high half of
    // the LS one holds the build. An MS value of 0x000A0000 therefore reads as 10.0.
    return TVersionNumbers{HIWORD(info->dwProductVersionMS), LOWORD(info->dwProductVersionMS),
                           HIWORD(info->dwProductVersionLS)};
}

// The second source for the version, asked of the local workstation service. Level 100 carries no
// build number, so Build stays 0 here and ResolveOSVersion does not use it. Both functions are
// checked before the call because the buffer returned can only be released with NetApiBufferFree.
std::optional<TVersionNumbers> WorkstationVersion() {
    const syslib::TNetApi32Dll& api = syslib::NetApi32Dll();
    if (!api.NetWkstaGetInfo || !api.NetApiBufferFree) return std::nullopt;
    LPBYTE buffer = nullptr;
    if (api.NetWkstaGetInfo(nullptr, 100, &buffer) != NERR_Success || !buffer) return std::nullopt;
    const auto* info = reinterpret_cast<const WKSTA_INFO_100*>(buffer);
    TVersionNumbers result{info->wki100_ver_major, info->wki100_ver_minor, 0};
    api.NetApiBufferFree(buffer);
    return result;
}

// The operating system's version data, read once per process.
const TOSVersionData& SystemVersion() {
    // A function-local static is initialised once even if ReadAhead and a reader on another thread
    // arrive together; the later one waits for the first to finish.
    static const TOSVersionData version = [] {
        TOSVersionData reported;
        OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // If this call fails, the version fields keep the defaults of TOSVersionData, and the
        // architecture and R2 flag below are still filled in.
        if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
#pragma GCC diagnostic pop
            reported.Major = info.dwMajorVersion;
            reported.Minor = info.dwMinorVersion;
            reported.Build = info.dwBuildNumber;
            reported.ServicePackMajor = info.wServicePackMajor;
            reported.ProductType = info.wProductType;
        }
        SYSTEM_INFO system = {};
        // The native variant reports the real processor even to a 32-bit process under WOW64,
        // where GetSystemInfo would answer x86.
        GetNativeSystemInfo(&system);
        reported.ProcessorArchitecture = system.wProcessorArchitecture;
        reported.ServerR2 = GetSystemMetrics(SM_SERVERR2) != 0;
        // The same test as in ResolveOSVersion, repeated here so that version.dll and netapi32 are
        // not loaded at all on Windows 7 (6.1) and older, where the reported version is used as it
        // is.
        bool newer = reported.Major > 6 || (reported.Major == 6 && reported.Minor > 1);
        if (!newer) return reported;
        return ResolveOSVersion(reported, Kernel32ProductVersion(), WorkstationVersion());
    }();
    return version;
}


// Text from a fixed-size char array of a Windows structure. The length is bounded by AMax, so an
// array filled to its last byte without a terminator is not read past its end.
std::wstring FixedText(const char* AText, std::size_t AMax) { return AnsiToWide(std::string(AText, strnlen(AText, AMax))); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Formatting

TOSVersionData ResolveOSVersion(TOSVersionData AReported, const std::optional<TVersionNumbers>& AKernel32,
                                const std::optional<TVersionNumbers>& AWorkstation) {
    // Without a matching manifest entry, GetVersionExW reports 6.2 on later systems too, so from
    // 6.2 on the reported numbers are replaced. A reported 6.2.9200 with a kernel32 of 10.0.19045
    // becomes 10.0.19045. With only the workstation's 10.0, major and minor change and the build
    // stays as reported. Service pack, product type and architecture are kept in each case.
    bool newer = AReported.Major > 6 || (AReported.Major == 6 && AReported.Minor > 1);
    if (!newer) return AReported;
    if (AKernel32) {
        AReported.Major = AKernel32->Major;
        AReported.Minor = AKernel32->Minor;
        AReported.Build = AKernel32->Build;
    } else if (AWorkstation) {
        AReported.Major = AWorkstation->Major;
        AReported.Minor = AWorkstation->Minor;
    }
    return AReported;
}

// Maps the version numbers to a product name. A desktop and a server release share the same
// numbers, so the product type decides between the two names. Expects numbers that have been
// through ResolveOSVersion; a pair outside the table gives plain "Windows".
std::wstring OSNameFor(const TOSVersionData& V) {
    const bool workstation = V.ProductType == VER_NT_WORKSTATION;
    const bool x64 = V.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    auto pick = [&](const wchar_t* AWorkstation, const wchar_t* AServer) {
        return std::wstring(workstation ? AWorkstation : AServer);
    };
    if (V.Major == 5 && V.Minor == 0) return L"Windows 2000";
    if (V.Major == 5 && V.Minor == 1) return L"Windows XP";
    if (V.Major == 5 && V.Minor == 2) {
        // The 64-bit edition of XP carries the server's number 5.2, so only product type and
        // architecture together tell it from Server 2003.
        if (workstation && x64) return L"Windows XP";
        return V.ServerR2 ? L"Windows Server 2003 R2" : L"Windows Server 2003";
    }
    if (V.Major == 6 && V.Minor == 0) return pick(L"Windows Vista", L"Windows Server 2008");
    if (V.Major == 6 && V.Minor == 1) return pick(L"Windows 7", L"Windows Server 2008 R2");
    if (V.Major == 6 && V.Minor == 2) return pick(L"Windows 8", L"Windows Server 2012");
    if (V.Major == 6 && V.Minor == 3) return pick(L"Windows 8.1", L"Windows Server 2012 R2");
    if (V.Major == 10 && V.Minor == 0) return pick(L"Windows 10", L"Windows Server 2016");
    return L"Windows";
}

std::wstring FormatOSVersion(const TOSVersionData& V) {
    const std::wstring edition =
        V.ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? L"64-bit Edition" : L"32-bit Edition";
    // The argument order is fixed by the indexes in the format strings below: 0 name, 1 to 3
    // version and build, 4 service pack, 5 edition. Inserting an argument means renumbering both
    // strings.
    const TVarRecs args{OSNameFor(V), V.Major, V.Minor, V.Build, int(V.ServicePackMajor), edition};
    // The explicit %5:s steps over argument 4, the service pack, which this form leaves out. The
    // other form names its indexes throughout because, after %4:d, an unindexed item would
    // continue at 5.
    if (V.ServicePackMajor == 0) return Format(L"%s (Version %d.%d, Build %d, %5:s)", args);
    return Format(L"%s Service Pack %4:d (Version %1:d.%2:d, Build %3:d, %5:s)", args);
}

std::wstring OSArchitectureText(WORD AProcessorArchitecture) {
    switch (AProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_INTEL: return L"x86";
        case PROCESSOR_ARCHITECTURE_AMD64: return L"x64";
        default: return L"Unknown";
    }
}

// Expects the value of GetSystemMetrics(SM_CLEANBOOT): 0 for a normal start, 1 for safe mode and 2
// for safe mode with networking.
std::wstring StartupStateText(int ACleanBoot) {
    switch (ACleanBoot) {
        case 0: return L"Normal Boot";
        case 1: return L"Safe Mode: Fail-Safe Boot";
        case 2: return L"Safe Mode: Fail-safe with network boot";
        default: return L"Unknown";
    }
}

// Splits milliseconds by taking the remainder at each unit. 93784000 holds 1 day and leaves
// 7384000, which is 2 hours and 184000, which is 3 minutes and 4000, so the text is "1 Days 2
// Hours 3 Minutes 4 Seconds". A rest below one second is dropped. As a 32-bit count it cannot
// exceed 49 days.
std::wstring FormatUptime(std::uint32_t ATicks) {
    const std::uint32_t days = ATicks / 86400000u, r1 = ATicks % 86400000u;
    const std::uint32_t hours = r1 / 3600000u, r2 = r1 % 3600000u;
    const std::uint32_t minutes = r2 / 60000u, r3 = r2 % 60000u;
    const std::uint32_t seconds = r3 / 1000u;
    return IntToStr(days) + L" Days " + IntToStr(hours) + L" Hours " + IntToStr(minutes) + L" Minutes " +
           IntToStr(seconds) + L" Seconds";
}

// The unit is chosen before rounding. 2400 is formatted as 2.4 with GHz, while 999.6 is still
// below the limit and gets rounded to 1000 with MHz. The separator is a parameter so that the
// result does not depend on the user's locale settings unless the caller passes them in, as
// CPUSpeed does.
std::wstring FormatCPUSpeed(double AMHz, wchar_t ADecimalSeparator) {
    if (AMHz < 1000) return FormatFloat(L"#.##", std::nearbyint(AMHz), ADecimalSeparator) + L" MHz";
    return FormatFloat(L"#.##", AMHz / 1000.0, ADecimalSeparator) + L" GHz";
}

// Percentage of the space in use. A total of zero or less, which includes the -1 that
// CalculateDriveUsage sets for an unreadable drive, gives 0 and avoids the division. Halves go to
// the even neighbour in the default rounding mode: 3 free of 8 leaves 62.5 and gives 62, 1 free of
// 8 leaves 87.5 and gives 88.
int DriveUsageFromSpace(std::int64_t AFree, std::int64_t ATotal) {
    if (ATotal <= 0) return 0;
    return static_cast<int>(std::nearbyint(100.0 - static_cast<double>(AFree) / static_cast<double>(ATotal) * 100.0));
}

// AHasUsage tells the caller whether to ask for the drive's space; removable and CD-ROM drives are
// left out, as they may hold no medium. An empty name, for an unknown type or a letter without a
// root, means the drive is not listed.
std::wstring DriveTypeName(UINT ADriveType, bool& AHasUsage) {
    AHasUsage = false;
    switch (ADriveType) {
        case DRIVE_REMOVABLE: return L"Floppy Drive";
        case DRIVE_FIXED: AHasUsage = true; return L"Fixed Drive";
        case DRIVE_REMOTE: AHasUsage = true; return L"Network Drive";
        case DRIVE_CDROM: return L"CD-ROM Drive";
        case DRIVE_RAMDISK: AHasUsage = true; return L"RAM Disk";
        default: return {};
    }
}

std::wstring FormatDriveLine(const std::wstring& ARoot, const std::wstring& ATypeName, int AUsage) {
    return Format(L"%s - %s (Usage: %d%%)", {ARoot, ATypeName, AUsage});
}

std::wstring DomainFromAccountName(const std::wstring& AName) {
    auto slash = AName.find(L'\\');
    return slash == std::wstring::npos ? std::wstring() : AName.substr(0, slash);
}

namespace {

// "DOMAIN\user" of the user account that the thread acts as, looked up from its token's user SID: the account's
// domain (the computer's name for a local account) and name, which is what NameSamCompatible gives for a user
// account. The service accounts (SYSTEM, LOCAL SERVICE, NETWORK SERVICE) are no user accounts here: their
// NameSamCompatible is the computer's domain account, which only secur32 knows.
bool TokenSamCompatibleName(std::wstring& AName) {
    const std::vector<std::uint64_t> user = CurrentTokenInformation(TokenUser);
    if (user.empty()) return false;
    // The token data comes in 64-bit units, which keeps the structure and the SID pointer in it
    // aligned. The SID lies in the same buffer, so "user" has to live until the last lookup below.
    PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    DWORD nameSize = 0, domainSize = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // This first call only asks for the sizes, so failing with ERROR_INSUFFICIENT_BUFFER is the
    // expected outcome and anything else ends the attempt. The sizes count the terminating zeros.
    if (LookupAccountSidW(nullptr, sid, nullptr, &nameSize, nullptr, &domainSize, &use) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || nameSize == 0 || domainSize == 0)
        return false;
    std::wstring name(nameSize, L'\0'), domain(domainSize, L'\0');
    // The type check is what turns the service accounts away: their SIDs are well-known groups,
    // not SidTypeUser. AName is written only after all checks, so a false result leaves the
    // caller's string untouched for the secur32 path.
    if (!LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize, &use) ||
        use != SidTypeUser)
        return false;
    name.resize(wcsnlen(name.c_str(), name.size()));
    domain.resize(wcsnlen(domain.c_str(), domain.size()));
    if (name.empty() || domain.empty()) return false;
    AName = domain + L'\\' + name;
    return true;
}

}  // namespace

// Gives the name in the requested EXTENDED_NAME_FORMAT, and returns false with AName unchanged
// when neither source can answer.
bool GetUserNameExText(int ANameFormat, std::wstring& AName) {
    // The status panel asks for NameSamCompatible on its first refresh; the token answers it without secur32.
    if (ANameFormat == NameSamCompatible && TokenSamCompatibleName(AName)) return true;
    // secur32 is loaded only when another name form is asked for (or the token cannot answer): its start-up
    // initialises every security package (Kerberos, the TLS providers), which costs time and memory.
    const auto getUserNameEx = syslib::Secur32Dll().GetUserNameExW;
    if (!getUserNameEx) return false;
    std::wstring buffer(256, L'\0');
    // Up to three tries, since the needed size is only known after a call has failed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ULONG size = static_cast<ULONG>(buffer.size());
        if (getUserNameEx(static_cast<EXTENDED_NAME_FORMAT>(ANameFormat), buffer.data(), &size)) {
            buffer.resize(wcsnlen(buffer.c_str(), size));
            AName = buffer;
            return true;
        }
        // Only a larger size request justifies another try. If the size reported is not above the
        // current buffer, a repeat would fail in the same way, so the loop ends here.
        if (GetLastError() != ERROR_MORE_DATA || size <= buffer.size()) return false;
        buffer.assign(size + 1, L'\0');
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Internet probe

namespace {

TVornHttpOptions InternetProbeOptions() {
    TVornHttpOptions options;
    options.ConnectTimeout = 3000;
    options.ReadTimeout = 5000;
    // The whole exchange, the name's lookup and redirects included, ends within 5 s; the client watches that
    // itself, so no watchdog thread is started for it.
    options.TotalTimeout = 5000;
    options.HandleRedirects = true;
    return options;
}

}  // namespace

// The blocking form: returns the response code of the final answer after redirects. Exceptions
// from the client pass through, and both kinds of caller turn them into "not connected".
int InternetProbeStatus(const std::wstring& AURL) {
    TVornHTTP http(InternetProbeOptions());
    return http.Get(AURL).ResponseCode;
}

// The same request, but the client can be cancelled from another thread while it runs. ACancel
// points to the client for as long as the GET lasts and may be used only while ACancelLock is
// held.
int InternetProbeStatus(const std::wstring& AURL, std::mutex& ACancelLock, TVornHTTP*& ACancel) {
    TVornHTTP http(InternetProbeOptions());
    {
        std::lock_guard<std::mutex> lock(ACancelLock);
        ACancel = &http;
    }
    // Declared after the client, so it is destroyed first: the pointer is cleared, also on an
    // exception, before the client goes. Another thread holding the lock with a non-null pointer
    // therefore has a live client. Swapping the two declarations would break that.
    const auto forget = ScopeExit([&]() noexcept {
        std::lock_guard<std::mutex> lock(ACancelLock);
        ACancel = nullptr;
    });
    return http.Get(AURL).ResponseCode;
}

// State shared by the object and its worker through a shared_ptr, so that it stays valid for
// whichever of them ends last. Lock guards Running only; the two flags need no lock because the
// main thread alone reads and writes them.
struct TVornSystemInformation::TProbeState {
    std::mutex Lock;
    TVornHTTP* Running = nullptr;  // the worker's client while its GET runs (under Lock)
    // The main thread's own: a probe is under way; the object still exists.
    bool Busy = false;
    bool Alive = true;
};

std::wstring DefaultInternetProbeURL() { return Utf8ToWide(VORN_INTERNET_PROBE_URL); }

// ---------------------------------------------------------------------------------------------------------------

TVornSystemInformation::TVornSystemInformation(TComponent* AOwner)
    : TVornComponent(AOwner), FInternetProbeURL(DefaultInternetProbeURL()) {}

// Has to run on the main thread, like the queued answer, because Alive is written without a lock.
// The lock is held across Cancel so that the worker cannot destroy its client in the meantime.
// Without an asynchronous probe ever asked for, there is no state to settle.
TVornSystemInformation::~TVornSystemInformation() {
    if (!FProbe) return;
    // The worker's answer finds the object gone; its exchange ends now rather than at its time-out.
    FProbe->Alive = false;
    std::lock_guard<std::mutex> lock(FProbe->Lock);
    if (FProbe->Running) FProbe->Running->Cancel();
}

TDateTime TVornSystemInformation::CurrentTime() const { return Now(); }

std::vector<std::wstring> TVornSystemInformation::LocalIPv4Addresses() { return GetLocalIPv4Addresses(); }

// A value as text: strings as they are, a DWORD as a signed decimal number, so 0xFFFFFFFF reads
// "-1". A missing key or value gives an empty string, while a value of another type raises
// EVornException. KEY_WOW64_64KEY makes a 32-bit process read the 64-bit view as well.
std::wstring TVornSystemInformation::ReadRegistryText(HKEY ARoot, const std::wstring& AKey, const std::wstring& AName) {
    TUniqueHKey key;
    if (RegOpenKeyExW(ARoot, RegistryPath(AKey).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    // Asks for the type alone, as no data buffer is passed; the type then decides how the value is
    // read.
    if (RegQueryValueExW(key.get(), AName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (type == REG_SZ || type == REG_EXPAND_SZ) return ReadRegistryString(key.get(), AName);
    if (type == REG_DWORD) {
        DWORD value = 0;
        size = sizeof(value);
        LONG rc = RegQueryValueExW(key.get(), AName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        // The value was there a moment ago, so a failure now is reported as an error instead of an
        // empty text. The registry functions return their code and do not set the last error,
        // which is why rc is passed on.
        if (rc != ERROR_SUCCESS) RaiseLastOSError(static_cast<std::uint32_t>(rc));
        return IntToStr(static_cast<std::int32_t>(value));
    }
    throw EVornException(L"Unsupported registry type");
}

std::wstring TVornSystemInformation::BIOSVendor() {
    return ReadRegistryText(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\Bios\\", L"BIOSVendor");
}
std::wstring TVornSystemInformation::SystemManufacturer() {
    return ReadRegistryText(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\Bios\\", L"SystemManufacturer");
}
std::wstring TVornSystemInformation::SystemProductName() {
    return ReadRegistryText(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\Bios\\", L"SystemProductName");
}

std::wstring TVornSystemInformation::OSVersion() { return FormatOSVersion(SystemVersion()); }

// Does the slow first reads early so that later calls find them warm. Only the system version is
// kept as a result; the other calls are made for what they load or look up on the way, and their
// answers are dropped. No exception leaves it, so it can serve as the body of a thread.
void TVornSystemInformation::ReadAhead() noexcept {
    try {
        SystemVersion();
        GetLocalIPv4Addresses();
        // The account's name (a process's first look-up of the token's account is the slow one) and the session's
        // client address (the first loads winsta.dll); the answers are read again when asked.
        std::wstring account;
        GetUserNameExText(NameSamCompatible, account);
        std::wstring address;
        std::uint16_t port = 0;
        GetSessionClientAddress(nullptr, 0xFFFFFFFFu, address, port);
    } catch (...) {
        // The reads that need them report what went wrong.
    }
}

std::wstring TVornSystemInformation::OSArchitecture() {
    return OSArchitectureText(SystemVersion().ProcessorArchitecture);
}

std::wstring TVornSystemInformation::OSStartupState() { return StartupStateText(GetSystemMetrics(SM_CLEANBOOT)); }

std::wstring TVornSystemInformation::OSUptime() { return FormatUptime(GetTickCount()); }

bool TVornSystemInformation::OS64() {
#ifdef _WIN64
    return true;  // a 64-bit process runs on 64-bit Windows only
#else
    using TIsWow64Process = BOOL(WINAPI*)(HANDLE, PBOOL);
    // The function is looked up at run time, so the program still starts on a Windows without it;
    // such a system is taken as 32-bit. For a 32-bit process, running under WOW64 is the same as
    // running on 64-bit Windows.
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    auto isWow64 = kernel ? reinterpret_cast<TIsWow64Process>(
                                reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                          : nullptr;
    if (!isWow64) return false;
    BOOL result = FALSE;
    if (!isWow64(GetCurrentProcess(), &result)) throw EVornException(L"Bad process handle");
    return result != FALSE;
#endif
}

std::wstring TVornSystemInformation::CPUType() {
    TUniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\SYSTEM\\CentralProcessor\\0", 0, KEY_READ,
                      key.put()) != ERROR_SUCCESS)
        return {};
    return ReadRegistryString(key.get(), L"Identifier");
}

std::wstring TVornSystemInformation::CPUVendor() {
    TUniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\SYSTEM\\CentralProcessor\\0", 0, KEY_READ,
                      key.put()) != ERROR_SUCCESS)
        return {};
    return ReadRegistryString(key.get(), L"VendorIdentifier");
}

// The speed that Windows stores for the first processor, in MHz. A missing key, a value that is
// not a DWORD or an exception gives 0, so the callers have no error to handle.
double TVornSystemInformation::GetCPUSpeedMHz() {
    try {
        TUniqueHKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Hardware\\Description\\System\\CentralProcessor\\0", 0, KEY_READ,
                          key.put()) != ERROR_SUCCESS)
            return 0;
        DWORD type = 0, value = 0, size = sizeof(value);
        if (RegQueryValueExW(key.get(), L"~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            return 0;
        return static_cast<double>(value);
    } catch (...) {
        return 0;
    }
}

std::wstring TVornSystemInformation::CPUSpeed() {
    return FormatCPUSpeed(GetCPUSpeedMHz(), FormatSettings().DecimalSeparator);
}

int TVornSystemInformation::CPUUsage() { return GetCPUUsagePercent(); }

std::wstring TVornSystemInformation::VideoCardDetails() {
    DISPLAY_DEVICEW device = {};
    // EnumDisplayDevicesW checks this size field and fails if it is not set. Index 0 asks for the
    // first display adapter only, so further cards do not appear.
    device.cb = sizeof(device);
    if (!EnumDisplayDevicesW(nullptr, 0, &device, 0)) return {};
    return std::wstring(device.DeviceString, wcsnlen(device.DeviceString, 128));
}

namespace {
MEMORYSTATUS MemoryStatus() {
    MEMORYSTATUS status = {};
    status.dwLength = sizeof(status);
    GlobalMemoryStatus(&status);
    return status;
}
// Whole mebibytes, rounded down: 1610612736 bytes give 1536, one byte less gives 1535. The text
// carries no unit.
std::wstring Mebibytes(SIZE_T ABytes) { return IntToStr(static_cast<long long>(ABytes >> 20)); }
}  // namespace

std::wstring TVornSystemInformation::MemoryLoad() { return IntToStr(MemoryStatus().dwMemoryLoad); }

// Uses the extended call with its 64-bit counts and raises an OS error on failure. Its text comes
// from FormatByteSize, unlike the bare mebibyte numbers of the methods below.
std::wstring TVornSystemInformation::MemoryTotalPhysical() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) RaiseLastOSError();
    return FormatByteSize(static_cast<std::int64_t>(status.ullTotalPhys));
}

std::wstring TVornSystemInformation::MemoryFreePhysical() { return Mebibytes(MemoryStatus().dwAvailPhys); }
std::wstring TVornSystemInformation::MemoryTotalPageFile() { return Mebibytes(MemoryStatus().dwTotalPageFile); }
std::wstring TVornSystemInformation::MemoryFreePageFile() { return Mebibytes(MemoryStatus().dwAvailPageFile); }
std::wstring TVornSystemInformation::MemoryTotalVirtual() { return Mebibytes(MemoryStatus().dwTotalVirtual); }
std::wstring TVornSystemInformation::MemoryFreeVirtual() { return Mebibytes(MemoryStatus().dwAvailVirtual); }

bool TVornSystemInformation::CalculateDriveUsage(wchar_t ADrive, std::int64_t& AFree, std::int64_t& ATotal,
                                                 int& AUsage) {
    try {
        const std::wstring root = std::wstring(1, ADrive) + L":\\";
        ULARGE_INTEGER available = {}, total = {};
        // The first figure is the space available to the calling user, which disk quotas can make
        // smaller than the free space of the volume.
        if (GetDiskFreeSpaceExW(root.c_str(), &available, &total, nullptr)) {
            AFree = static_cast<std::int64_t>(available.QuadPart);
            ATotal = static_cast<std::int64_t>(total.QuadPart);
        } else {
            // Marks the sizes as unknown. DriveUsageFromSpace turns the -1 total into a usage of
            // 0, and the method still returns true, so callers that need to know about it have to
            // look at ATotal.
            AFree = -1;
            ATotal = -1;
        }
        AUsage = DriveUsageFromSpace(AFree, ATotal);
        return true;
    } catch (...) {
        return false;
    }
}

// -1 stands only for an exception in the calculation; a drive whose space cannot be read gives 0.
int TVornSystemInformation::DriveUsage(wchar_t ADrive) {
    std::int64_t free = 0, total = 0;
    int usage = 0;
    return CalculateDriveUsage(ADrive, free, total, usage) ? usage : -1;
}

TStringList& TVornSystemInformation::DriveList() {
    FDriveList.Clear();
    // No "insert a disk" box for an empty removable drive.
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        // Catching inside the loop keeps one bad drive from ending the list, and it also makes
        // sure that the thread's old error mode is restored after the loop.
        try {
            const std::wstring root = std::wstring(1, letter) + L":\\";
            bool hasUsage = false;
            const std::wstring typeName = DriveTypeName(GetDriveTypeW(root.c_str()), hasUsage);
            if (typeName.empty()) continue;
            int usage = 0;
            // Drives without usage are not asked for their space and are listed with 0%.
            if (hasUsage) {
                std::int64_t free = 0, total = 0;
                if (!CalculateDriveUsage(letter, free, total, usage)) usage = 0;
            }
            FDriveList.Add(FormatDriveLine(root, typeName, usage));
        } catch (...) {
            // this letter only
        }
    }
    SetThreadErrorMode(oldMode, nullptr);
    return FDriveList;
}

// Names of the local printers and the user's printer connections. Level 4 is the quick form, which
// takes the names from the registry and does not open each printer. Any failure gives an empty
// list.
TStringList& TVornSystemInformation::PrinterList() {
    FPrinterList.Clear();
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    const auto enumPrinters = syslib::WinspoolDrv().EnumPrintersW;
    if (!enumPrinters) return FPrinterList;
    DWORD needed = 0, count = 0;
    enumPrinters(flags, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0) return FPrinterList;
    // 64-bit units keep the structures with their pointers aligned, and the extra one covers the
    // division's remainder: 20 bytes needed give 20 / 8 + 1 = 3 units, or 24 bytes. The names lie
    // in this buffer too, so it has to last until they are added.
    std::vector<std::uint64_t> buffer(needed / sizeof(std::uint64_t) + 1);
    if (!enumPrinters(flags, nullptr, 4, reinterpret_cast<BYTE*>(buffer.data()),
                       static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &needed, &count))
        return FPrinterList;
    const auto* printers = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        if (printers[i].pPrinterName) FPrinterList.Add(printers[i].pPrinterName);
    return FPrinterList;
}

// Adds one NAME=path line per table entry, in the table's order. The prefixes are part of the
// output, so changing one changes what readers of the list have to look for.
TStringList& TVornSystemInformation::ShellFolderList() {
    static const struct {
        const wchar_t* Prefix;
        int CSIDL;
    } Folders[] = {
        {L"PERSONAL=", 0x05},        {L"APPDATA=", 0x1A},         {L"LOCAL_APPDATA=", 0x1C},
        {L"INTERNET_CACHE=", 0x20},  {L"COOKIES=", 0x21},         {L"HISTORY=", 0x22},
        {L"COMMON_APPDATA=", 0x23},  {L"WINDOWS=", 0x24},         {L"SYSTEM=", 0x25},
        {L"PROGRAM_FILES=", 0x26},   {L"MYPICTURES=", 0x27},      {L"PROGRAM_FILES_COMMON=", 0x2B},
        {L"COMMON_DOCUMENTS=", 0x2E}, {L"COMMON_ADMINTOOLS=", 0x2F}, {L"ADMINTOOLS=", 0x30},
    };
    FShellFolderList.Clear();
    for (const auto& folder : Folders) FShellFolderList.Add(folder.Prefix + GetSpecialFolder(folder.CSIDL));
    return FShellFolderList;
}

// Display names of the entries under the machine's Uninstall key. An entry counts only if it has
// both a DisplayName and an UninstallString value. If the key cannot be opened, the list holds one
// message line instead of names.
TStringList& TVornSystemInformation::InstalledSoftwareList() {
    static const std::wstring UninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    FInstalledSoftwareList.Clear();
    TUniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallKey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        FInstalledSoftwareList.Add(L"Unable to obtain software list.");
        return FInstalledSoftwareList;
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        LONG rc = RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        // A subkey whose name does not fit the buffer is passed over; treating this code like the
        // other failures would cut the list short at that point.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, length);
    }
    for (const auto& subkeyName : subkeys) {
        TUniqueHKey subkey;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (UninstallKey + L"\\" + subkeyName).c_str(), 0, KEY_READ,
                          subkey.put()) != ERROR_SUCCESS)
            continue;
        std::wstring displayName;
        bool hasUninstall = false;
        for (DWORD i = 0;; ++i) {
            wchar_t name[16384];
            DWORD length = 16384;
            if (RegEnumValueW(subkey.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            std::wstring valueName(name, length);
            // Value names are compared without regard to case, and the spelling found is kept for
            // the read below. An empty displayName thus means that the value does not exist.
            if (SameText(valueName, L"DisplayName")) displayName = valueName;
            if (SameText(valueName, L"UninstallString")) hasUninstall = true;
        }
        if (displayName.empty() || !hasUninstall) continue;
        try {
            FInstalledSoftwareList.Add(ReadRegistryString(subkey.get(), displayName));
        } catch (const ERegistryException&) {
            // a display name that is not text names nothing
        }
    }
    return FInstalledSoftwareList;
}

std::wstring TVornSystemInformation::InternetExplorerVersion() {
    try {
        TUniqueHKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer", 0, KEY_READ, key.put()) !=
            ERROR_SUCCESS)
            return {};
        return ReadRegistryString(key.get(), L"Version");
    } catch (...) {
        return {};
    }
}

// Goes by windows, not processes: it walks the top-level windows in Z order and lists the titles
// of the visible ones. A program with two titled windows appears twice, one without a window not
// at all. Titles are cut at 254 characters.
TStringList& TVornSystemInformation::ActiveProcessList() {
    FActiveProcessList.Clear();
    for (HWND window = FindWindowW(nullptr, nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        wchar_t title[255] = {};
        int length = GetWindowTextW(window, title, 255);
        if (length > 0 && IsWindowVisible(window)) FActiveProcessList.Add(std::wstring(title, length));
    }
    return FActiveProcessList;
}

// Gathers the report line by line. The first exception ends the gathering, but the lines collected
// before it stay and the error's text follows them, so a caller gets a partial report instead of
// an exception.
std::wstring TVornSystemInformation::SimpleReport() {
    std::vector<std::wstring> lines;
    try {
        lines.push_back(L"--- OS ---");
        lines.push_back(L"OS Version: " + OSVersion());
        lines.push_back(L"OS Startup State: " + OSStartupState());
        lines.push_back(L"OS Uptime: " + OSUptime());
        lines.push_back(L"OS 64bit: " + BoolToStr(OS64()));
        lines.push_back(L"");
        lines.push_back(L"--- Hardware ---");
        lines.push_back(L"CPU Type: " + CPUType());
        lines.push_back(L"CPU Vendor: " + CPUVendor());
        lines.push_back(L"CPU Speed: " + CPUSpeed());
        lines.push_back(L"CPU Load: " + IntToStr(CPUUsage()));
        lines.push_back(L"MEM Total (Physical): " + MemoryTotalPhysical());
        lines.push_back(L"MEM Free (Physical): " + MemoryFreePhysical());
        lines.push_back(L"MEM Load: " + MemoryLoad());
        lines.push_back(L"VID Details: " + VideoCardDetails());
        lines.push_back(L"HDD Details");
        lines.push_back(DriveList().Text());
        lines.push_back(L"");
        lines.push_back(L"--- Network ---");
        lines.push_back(L"Computer Name: " + NetworkComputerName());
        lines.push_back(NetworkAdapterDetails());
    } catch (const std::exception& E) {
        lines.push_back(L"---");
        lines.push_back(L"Report Error: " + ExceptionMessage(E));
        lines.push_back(L"---");
    }
    std::wstring text;
    for (const auto& line : lines) text += line + CRLF;
    return text;
}

// ---------------------------------------------------------------------------------------------------------------
// Network, user and session

std::wstring TVornSystemInformation::NetworkUserName() {
    wchar_t buffer[256] = {};
    // One less than the array, so the zero that fills its last element stays as a terminator for
    // the wcsnlen below.
    DWORD size = 255;
    if (!GetUserNameW(buffer, &size)) return L"Unknown";
    return std::wstring(buffer, wcsnlen(buffer, 255));
}

std::wstring TVornSystemInformation::NetworkDomain() {
    std::wstring name;
    if (!GetUserNameExText(NameSamCompatible, name)) return {};
    return DomainFromAccountName(name);
}

std::wstring TVornSystemInformation::NetworkComputerName() {
    wchar_t buffer[256] = {};
    DWORD size = 255;
    if (!GetComputerNameW(buffer, &size)) return {};
    // On success size holds the number of characters without the terminator, so it can be used
    // directly as the length.
    return std::wstring(buffer, size);
}

// The first local address, with the loopback address standing in when there is none or it is
// blank, so the result is never empty.
std::wstring TVornSystemInformation::NetworkIPAddress() {
    std::wstring result;
    const auto addresses = LocalIPv4Addresses();
    if (!addresses.empty()) result = CollapseWhitespaceWithNoBreakSpaces(addresses.front(), true, false);
    if (IsBlank(result)) result = L"127.0.0.1";
    return result;
}

TStringList& TVornSystemInformation::NetworkIPList() {
    FNetworkIPList.Clear();
    // Adds the loopback address from its destructor, so it comes last on a normal return and also
    // when reading the addresses throws. The caller still sees it because the method returns a
    // reference; returning a copy would be made before the destructor runs.
    struct TLoopbackLast {
        TStringList& List;
        ~TLoopbackLast() { List.Add(L"127.0.0.1"); }
    } loopbackLast{FNetworkIPList};
    std::wstring text;
    for (const auto& address : LocalIPv4Addresses()) text += address + CRLF;
    FNetworkIPList.Add(CollapseWhitespaceWithNoBreakSpaces(text, true, false));
    return FNetworkIPList;
}

// Asks NetBIOS for the adapter addresses, one per line. It goes in three steps: list the adapter
// numbers, reset each adapter, then request its status. The control block is reused, so it is
// zeroed before each command. Without NetBIOS or any adapter bound to it, the result is empty.
std::wstring TVornSystemInformation::NetworkMACAddress() {
    std::wstring result;
    const auto Netbios = syslib::NetApi32Dll().Netbios;
    if (!Netbios) return result;
    NCB ncb;
    LANA_ENUM lanas;
    std::memset(&ncb, 0, sizeof(ncb));
    std::memset(&lanas, 0, sizeof(lanas));
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
    ncb.ncb_length = sizeof(lanas);
    if (Netbios(&ncb) != 0) return result;
    for (int i = 0; i < lanas.length && i < MAX_LANA + 1; ++i) {
        std::memset(&ncb, 0, sizeof(ncb));
        ncb.ncb_command = NCBRESET;
        ncb.ncb_lana_num = lanas.lana[i];
        // An adapter has to be reset before its first other command. A failure here ends the whole
        // loop, while a failed status request below skips only that adapter.
        if (Netbios(&ncb) != 0) break;
        std::uint8_t status[600] = {};
        std::memset(&ncb, 0, sizeof(ncb));
        ncb.ncb_command = NCBASTAT;
        ncb.ncb_lana_num = lanas.lana[i];
        // The call name is a field of exactly 16 characters, so the asterisk is padded with
        // blanks. The asterisk asks for the status of the local adapter itself.
        std::memcpy(ncb.ncb_callname, "*               ", NCBNAMSZ);
        ncb.ncb_buffer = status;
        ncb.ncb_length = sizeof(status);
        if (Netbios(&ncb) != 0) continue;
        if (!IsBlank(result)) result += CRLF;
        // The status structure begins with the six bytes of the adapter's address, so the buffer
        // can be read without casting it.
        result += Format(L"%.2x-%.2x-%.2x-%.2x-%.2x-%.2x", {int(status[0]), int(status[1]), int(status[2]),
                                                             int(status[3]), int(status[4]), int(status[5])});
    }
    return result;
}

std::wstring TVornSystemInformation::NetworkDNSServers() {
    std::vector<std::uint64_t> buffer(15360 / sizeof(std::uint64_t));
    ULONG size = 15360;
    ULONG rc;
    // The adapter set can grow between two calls, so an overflow is answered with a buffer of the
    // size just reported, for at most five calls in all. size must match the buffer again before
    // each call, as the function overwrites it.
    for (int attempt = 0;; ++attempt) {
        rc = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (rc != ERROR_BUFFER_OVERFLOW || attempt == 4) break;
        buffer.resize(size / sizeof(std::uint64_t) + 1);
        size = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
    }
    // These codes mean that there is nothing to list, which is an empty answer and not an error.
    if (rc == ERROR_NOT_SUPPORTED || rc == ERROR_NO_DATA || rc == ERROR_ADDRESS_NOT_ASSOCIATED) return {};
    if (rc != ERROR_SUCCESS) {
        SetLastError(rc);
        RaiseLastOSError(rc);
    }
    if (size == 0) return {};
    std::wstring result;
    // One line per server and adapter in the system's order; a server configured on two adapters
    // appears twice.
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next)
        for (auto* dns = adapter->FirstDnsServerAddress; dns; dns = dns->Next) {
            const SOCKADDR* sa = dns->Address.lpSockaddr;
            if (sa && sa->sa_family == AF_INET)
                result += IPv4ToText(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr) + CRLF;
        }
    return result;
}

std::wstring TVornSystemInformation::GetBroadcastIP(const std::wstring& IP, const std::wstring& SubnetMask) {
    platform::StartWinsock();
    const std::string ip = WideToAnsi(IP), mask = WideToAnsi(SubnetMask);
    const unsigned long address = inet_addr(ip.c_str());
    const unsigned long subnet = inet_addr(mask.c_str());
    in_addr broadcast;
    broadcast.s_addr = (address & subnet) | ~subnet;
    return IPv4ToText(broadcast);
}

// Rebuilds the adapter list. The objects belong to the member vector, so pointers and references
// from an earlier call are dead after this one. A failed query returns an empty list.
const TVornSystemInformationAdapters& TVornSystemInformation::NetworkAdapters() {
    FVornSystemInformationAdapters.clear();
    std::vector<std::uint64_t> buffer(sizeof(IP_ADAPTER_INFO) / sizeof(std::uint64_t) + 1);
    ULONG size = static_cast<ULONG>(sizeof(IP_ADAPTER_INFO));
    ULONG rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    // The first buffer has room for a single adapter; with more, the call reports the size needed
    // and is made once more.
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.assign(size / sizeof(std::uint64_t) + 1, 0);
        rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (rc != ERROR_SUCCESS) return FVornSystemInformationAdapters;
    for (auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); info; info = info->Next) {
        std::wstring mac;
        for (UINT i = 0; i < info->AddressLength && i < MAX_ADAPTER_ADDRESS_LENGTH; ++i) {
            if (i > 0) mac += L'-';
            mac += IntToHex(info->Address[i], 2);
        }
        const std::wstring ip = FixedText(info->IpAddressList.IpAddress.String, 16);
        if (IsBlank(ip) || ip == L"0.0.0.0") continue;
        auto adapter = std::make_unique<TVornSystemInformationAdapter>();
        adapter->SetAdapterName(FixedText(info->Description, sizeof(info->Description)));
        adapter->SetIPAddresses(ip);
        adapter->SetSubnet(FixedText(info->IpAddressList.IpMask.String, 16));
        adapter->SetMACAddress(mac);
        adapter->SetDHCP(info->DhcpEnabled == 1);
        adapter->SetDHCPServer(FixedText(info->DhcpServer.IpAddress.String, 16));
        adapter->SetGateway(FixedText(info->GatewayList.IpAddress.String, 16));
        // Reads back the address and mask set above, so it has to come after them.
        adapter->SetBroadcastAddress(GetBroadcastIP(adapter->IPAddresses(), adapter->Subnet()));
        FVornSystemInformationAdapters.push_back(std::move(adapter));
    }
    return FVornSystemInformationAdapters;
}

// One block of lines per adapter from NetworkAdapters, separated by "---". Without a listed
// adapter the result is empty and the DNS servers are not queried.
std::wstring TVornSystemInformation::NetworkAdapterDetails() {
    std::wstring result;
    bool first = true;
    std::wstring dns;  // the same servers in every block: read once, when there is a block
    for (const auto& adapter : NetworkAdapters()) {
        if (first) dns = CollapseWhitespaceWithNoBreakSpaces(NetworkDNSServers(), true, true);
        if (!first) result += std::wstring(L"---") + CRLF;
        first = false;
        result += adapter->AdapterName() + CRLF;
        result += Format(L"   IP Addresses: %s", {adapter->IPAddresses()}) + CRLF;
        result += Format(L"   MAC Address: %s", {adapter->MACAddress()}) + CRLF;
        result += Format(L"   Gateway: %s", {adapter->Gateway()}) + CRLF;
        result += Format(L"   DHCP: %s", {BoolToStr(adapter->DHCP())}) + CRLF;
        result += Format(L"   DHCP Server: %s", {adapter->DHCPServer()}) + CRLF;
        result += Format(L"   DNS: %s", {dns}) + CRLF;
    }
    return result;
}

// Blocks the caller for the length of the probe if the last check is a minute or more old, and
// otherwise returns the stored answer. Only a final status of 200 counts as connected.
bool TVornSystemInformation::InternetConnected() {
    const TDateTime now = CurrentTime();
    if (MinutesBetween(now, FLastInternetconnectionCheck) >= 1) {
        // Stored before the probe, so a failed one also holds for a minute and repeated calls do
        // not each wait for a time-out. InternetConnectedAsync uses the same time stamp.
        FLastInternetconnectionCheck = now;
        try {
            FInternetConnected = InternetProbeStatus(FInternetProbeURL) == 200;
        } catch (...) {
            FInternetConnected = false;
        }
    }
    return FInternetConnected;
}

// Returns the last known answer at once and, if that is a minute or more old and no probe is under
// way, starts a new one whose answer arrives through OnInternetProbed. To be called on the main
// thread, since it uses Busy and the time stamp without a lock.
bool TVornSystemInformation::InternetConnectedAsync() {
    if (!FProbe) FProbe = std::make_shared<TProbeState>();
    const TDateTime now = CurrentTime();
    if (FProbe->Busy || MinutesBetween(now, FLastInternetconnectionCheck) < 1) return FInternetConnected;
    FLastInternetconnectionCheck = now;
    FProbe->Busy = true;
    try {
        // The worker gets its own copy of the URL and a share of the state, so it does not need
        // the object. The raw self pointer is only carried along and must not be used on the
        // worker thread.
        StartSelfEndingThread([state = FProbe, url = FInternetProbeURL, self = this] {
            bool connected = false;
            try {
                connected = InternetProbeStatus(url, state->Lock, state->Running) == 200;
            } catch (...) {
                connected = false;
            }
            // The object is only touched on the main thread, and only while it exists.
            Queue([state, self, connected] {
                // The destructor clears Alive on this same thread, so the object cannot vanish
                // between this check and the lines below. Busy and the stored answer are updated
                // before the handler runs, so a handler that asks the object sees the new state.
                if (!state->Alive) return;
                state->Busy = false;
                self->FInternetConnected = connected;
                if (self->OnInternetProbed) self->OnInternetProbed(self, connected);
            });
        });
    } catch (...) {
        // Without a worker no queued answer will ever clear the flag, and later calls would be
        // turned away for good.
        FProbe->Busy = false;
        throw;
    }
    return FInternetConnected;
}

// False until the first asynchronous probe has created the state; the blocking InternetConnected
// does not show up here.
bool TVornSystemInformation::InternetProbeRunning() const noexcept { return FProbe && FProbe->Busy; }

// The Citrix test comes last on purpose of precedence: a session for which both tests hold is
// reported as Citrix.
std::wstring TVornSystemInformation::SessionType() {
    std::wstring result = L"Local";
    if (IsRemoteDesktopSession()) result = L"Remote Session";
    if (IsCitrixSession()) result = L"Citrix";
    return result;
}

// The address of the session's client, or an empty string when there is none. A standard exception
// is passed to Error and does not reach the caller.
std::wstring TVornSystemInformation::RemoteIPAddress() {
    std::wstring result;
    try {
        std::wstring address;
        std::uint16_t port = 0;
        if (GetSessionClientAddress(nullptr, 0xFFFFFFFFu, address, port)) result = address;
    } catch (const std::exception& E) {
        Error(E);
        result.clear();
    }
    return result;
}

}  // namespace vorn
