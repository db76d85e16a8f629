// Ready-to-show answers about the local Windows machine: operating system,
// hardware, memory, storage, installed software, shell folders, windows, network, user and session.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VornClasses.h"
#include "VornObject.h"
#include "VornSysUtils.h"
#include "VornTypes.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------------------------
// Formatting of raw system data: each function takes what Windows reported and gives the text that is shown.

// The version data that the operating-system description is made of.
struct TOSVersionData {
    DWORD Major = 0, Minor = 0, Build = 0;
    WORD ServicePackMajor = 0;
    BYTE ProductType = VER_NT_WORKSTATION;
    WORD ProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;  // of GetNativeSystemInfo
    bool ServerR2 = false;                                      // GetSystemMetrics(SM_SERVERR2) != 0
};
// Version numbers of one source (kernel32.dll's product version, NetWkstaGetInfo).
struct TVersionNumbers {
    DWORD Major = 0, Minor = 0, Build = 0;
};
// GetVersionExW's answer corrected when it reports more than 6.1 (a program without a manifest is told 6.2 from
// Windows 8 on): major, minor and build of kernel32.dll's product version, or else major and minor of the workstation
// query.
TOSVersionData ResolveOSVersion(TOSVersionData AReported, const std::optional<TVersionNumbers>& AKernel32,
                                const std::optional<TVersionNumbers>& AWorkstation);
// "Windows 10", "Windows Server 2012 R2", ... by version, product type and architecture.
std::wstring OSNameFor(const TOSVersionData& AVersion);
// "%s (Version %d.%d, Build %d, %5:s)" or "%s Service Pack %4:d (Version %1:d.%2:d, Build %3:d, %5:s)".
std::wstring FormatOSVersion(const TOSVersionData& AVersion);
// "x86", "x64" or "Unknown" for a processor architecture of GetNativeSystemInfo.
std::wstring OSArchitectureText(WORD AProcessorArchitecture);
// "Normal Boot", "Safe Mode: Fail-Safe Boot", "Safe Mode: Fail-safe with network boot", "Unknown".
std::wstring StartupStateText(int ACleanBoot);
// "D Days H Hours M Minutes S Seconds" for a tick count in milliseconds.
std::wstring FormatUptime(std::uint32_t ATicks);
// "#.## MHz" below 1000 MHz (the megahertz rounded), else "#.## GHz".
std::wstring FormatCPUSpeed(double AMHz, wchar_t ADecimalSeparator);
// Percentage of a drive in use from the bytes free to the caller and the total bytes (either -1 when unknown):
// 100 - free / total * 100, rounded half to even; 0 when the total is not above 0.
int DriveUsageFromSpace(std::int64_t AFree, std::int64_t ATotal);
// "Floppy Drive", "Fixed Drive", "Network Drive", "CD-ROM Drive", "RAM Disk", or empty for a GetDriveTypeW answer;
// AHasUsage tells whether the line shows a measured usage.
std::wstring DriveTypeName(UINT ADriveType, bool& AHasUsage);
// "%s - %s (Usage: %d%%)".
std::wstring FormatDriveLine(const std::wstring& ARoot, const std::wstring& ATypeName, int AUsage);
// The text before the first backslash of a "DOMAIN\user" name; empty without a backslash.
std::wstring DomainFromAccountName(const std::wstring& AName);

// The current user's name in an extended name form, as GetUserNameExW of secur32 gives it; False and AName untouched
// on failure. NameSamCompatible ("DOMAIN\user") is read from the token's user account through the security
// functions of advapi32, so that asking for it does not load secur32.
bool GetUserNameExText(int ANameFormat, std::wstring& AName);

// ---------------------------------------------------------------------------------------------------------------

// One configured network adapter, as NetworkAdapters lists it.
class TVornSystemInformationAdapter : public TVornObject {
public:
    const std::wstring& IPAddresses() const { return FIPAddresses; }
    void SetIPAddresses(std::wstring A) { FIPAddresses = std::move(A); }
    const std::wstring& Subnet() const { return FSubnet; }
    void SetSubnet(std::wstring A) { FSubnet = std::move(A); }
    const std::wstring& MACAddress() const { return FMACAddress; }
    void SetMACAddress(std::wstring A) { FMACAddress = std::move(A); }
    const std::wstring& AdapterName() const { return FAdapterName; }
    void SetAdapterName(std::wstring A) { FAdapterName = std::move(A); }
    bool DHCP() const { return FDHCP; }
    void SetDHCP(bool A) { FDHCP = A; }
    const std::wstring& DHCPServer() const { return FDHCPServer; }
    void SetDHCPServer(std::wstring A) { FDHCPServer = std::move(A); }
    const std::wstring& Gateway() const { return FGateway; }
    void SetGateway(std::wstring A) { FGateway = std::move(A); }
    const std::wstring& BroadcastAddress() const { return FBroadcastAddress; }
    void SetBroadcastAddress(std::wstring A) { FBroadcastAddress = std::move(A); }

private:
    std::wstring FIPAddresses;
    std::wstring FMACAddress;
    std::wstring FAdapterName;
    bool FDHCP = false;
    std::wstring FDHCPServer;
    std::wstring FGateway;
    std::wstring FSubnet;
    std::wstring FBroadcastAddress;
};

using TVornSystemInformationAdapters = std::vector<std::unique_ptr<TVornSystemInformationAdapter>>;

// The internet probe's exchange: a GET of AURL through the framework's HTTP client that follows redirects,
// connects within 3 s and ends within 5 s in all; the final status code. Any failure (name, connection, TLS
// handshake or certificate, time-out) throws.
int InternetProbeStatus(const std::wstring& AURL);
// The same exchange with a client that ACancel can reach from another thread while it runs (set before the GET,
// cleared after it, under ACancelLock).
class TVornHTTP;
int InternetProbeStatus(const std::wstring& AURL, std::mutex& ACancelLock, TVornHTTP*& ACancel);
// The deployment's probe address (the build's VORN_INTERNET_PROBE_URL).
std::wstring DefaultInternetProbeURL();

class TVornSystemInformation : public TVornComponent {
public:
    explicit TVornSystemInformation(TComponent* AOwner = nullptr);
    ~TVornSystemInformation() override;
    TVornSystemInformation(const TVornSystemInformation&) = delete;
    TVornSystemInformation& operator=(const TVornSystemInformation&) = delete;

    std::wstring BIOSVendor();
    std::wstring SystemManufacturer();
    std::wstring SystemProductName();
    std::wstring OSVersion();
    // Reads ahead, on the calling thread, what the first reads of a process pay for once: the operating system's
    // version data, kept for the process (the first OSVersion reads kernel32's file version and asks the
    // workstation service), a first read of the address table (the first one sets up the IP helper's link
    // to the network driver), of the account's name and of the session's client address. A few milliseconds;
    // safe on any thread. Errors are left to the reads themselves.
    static void ReadAhead() noexcept;
    std::wstring OSArchitecture();
    std::wstring OSStartupState();
    std::wstring OSUptime();
    bool OS64();
    std::wstring CPUType();
    std::wstring CPUVendor();
    std::wstring CPUSpeed();
    int CPUUsage();
    std::wstring VideoCardDetails();
    std::wstring MemoryLoad();
    std::wstring MemoryTotalPhysical();
    std::wstring MemoryFreePhysical();
    std::wstring MemoryTotalPageFile();
    std::wstring MemoryFreePageFile();
    std::wstring MemoryTotalVirtual();
    std::wstring MemoryFreeVirtual();
    std::wstring NetworkUserName();
    std::wstring NetworkDomain();
    std::wstring NetworkComputerName();
    std::wstring NetworkIPAddress();
    TStringList& NetworkIPList();
    std::wstring NetworkMACAddress();
    std::wstring NetworkDNSServers();
    std::wstring NetworkAdapterDetails();
    const TVornSystemInformationAdapters& NetworkAdapters();
    TStringList& DriveList();
    TStringList& PrinterList();
    TStringList& ShellFolderList();
    TStringList& InstalledSoftwareList();
    TStringList& ActiveProcessList();
    std::wstring InternetExplorerVersion();
    bool InternetConnected();
    // The probe without waiting for it, for a window that must stay responsive: answers the last known result at
    // once (false before the first answer). When a probe is due by the same once-a-minute rule and none is under
    // way, one starts on a worker thread; its answer reaches the result and OnInternetProbed on the main thread
    // (SetMainThread), through Queue. Never two probes at once; a probe still under way when the object goes is
    // cancelled and its answer dropped.
    bool InternetConnectedAsync();
    bool InternetProbeRunning() const noexcept;
    std::function<void(TObject* ASender, bool AConnected)> OnInternetProbed;
    std::wstring SessionType();
    std::wstring RemoteIPAddress();

    std::wstring SimpleReport();
    int DriveUsage(wchar_t ADrive);
    std::wstring GetBroadcastIP(const std::wstring& IP, const std::wstring& SubnetMask);

    // The address that the internet probe fetches; the deployment's probe site unless set.
    const std::wstring& InternetProbeURL() const { return FInternetProbeURL; }
    void SetInternetProbeURL(std::wstring AURL) { FInternetProbeURL = std::move(AURL); }

protected:
    // The clock of the probe's once-a-minute rule.
    virtual TDateTime CurrentTime() const;
    // The local IPv4 addresses as the network layer lists them.
    virtual std::vector<std::wstring> LocalIPv4Addresses();

private:
    std::wstring ReadRegistryText(HKEY ARoot, const std::wstring& AKey, const std::wstring& AName);
    double GetCPUSpeedMHz();
    bool CalculateDriveUsage(wchar_t ADrive, std::int64_t& AFree, std::int64_t& ATotal, int& AUsage);

    TStringList FNetworkIPList;
    TStringList FPrinterList;
    TStringList FShellFolderList;
    TStringList FInstalledSoftwareList;
    TStringList FActiveProcessList;
    TStringList FDriveList;
    TVornSystemInformationAdapters FVornSystemInformationAdapters;
    bool FInternetConnected = false;
    TDateTime FLastInternetconnectionCheck = 0;
    std::wstring FInternetProbeURL;
    // Shared with the asynchronous probe's worker, which may outlive this object.
    struct TProbeState;
    std::shared_ptr<TProbeState> FProbe;
};

}  // namespace vorn
