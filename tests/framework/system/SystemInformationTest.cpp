// TVornSystemInformation against Wine: registry keys written into the test prefix, its drives, folders, windows,
// network adapters (the host's interfaces), user and session.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <regex>
#include <cwchar>
#include <set>
#include <sstream>

#include "SystemTestSupport.h"
#include "VornSystemInformation.h"
#include "VornWinAPI.h"
#include "VornWindows.h"

using namespace vorn;
using vorn::test::ReadTextFile;
using vorn::test::TScopedRegistryValue;
using vorn::test::TScratchKey;

namespace {

const wchar_t* const BiosKey = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
// The key of the first processor, below HKEY_LOCAL_MACHINE. The registry test writes all its
// values here, and the report test spoils the identifier to force an error.
const wchar_t* const CpuKey = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// Splits at CR LF only, so text with bare line feeds has to be converted first. A break at the
// very end adds no empty line, but empty lines in between are kept: "a", break, break, "b" gives
// three entries, and "a" with one break gives one. The line counts checked further down build on
// this.
std::vector<std::wstring> Lines(const std::wstring& AText) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    while (start < AText.size()) {
        auto end = AText.find(L"\r\n", start);
        // The last line has no break after it. Leaving the loop here matters, since npos + 2 would
        // wrap around to 1 and scan the text again.
        if (end == std::wstring::npos) {
            lines.push_back(AText.substr(start));
            break;
        }
        lines.push_back(AText.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A host file seen through Wine's Z: drive.
std::wstring HostFile(const std::wstring& APath) { return ReadTextFile(L"Z:" + APath); }

}  // namespace

TEST(SystemInformationRegistry, BiosValuesAsTextIntegerOrError) {
    TScopedRegistryValue vendor(HKEY_LOCAL_MACHINE, BiosKey, L"BIOSVendor");
    TScopedRegistryValue maker(HKEY_LOCAL_MACHINE, BiosKey, L"SystemManufacturer");
    TScopedRegistryValue product(HKEY_LOCAL_MACHINE, BiosKey, L"SystemProductName");
    // One object serves the whole test: the properties read the registry on each call, so a value
    // changed later shows up without a new object.
    TVornSystemInformation info;
    vendor.SetString(L"Vorn Test BIOS");
    maker.SetDword(5);
    product.SetString(L"%SystemRoot%\\model", REG_EXPAND_SZ);
    EXPECT_EQ(info.BIOSVendor(), L"Vorn Test BIOS");
    EXPECT_EQ(info.SystemManufacturer(), L"5");
    EXPECT_EQ(info.SystemProductName(), L"%SystemRoot%\\model");  // not expanded
    // Integers are shown as signed 32-bit numbers, so all bits set reads as -1.
    maker.SetDword(0xFFFFFFFFu);
    EXPECT_EQ(info.SystemManufacturer(), L"-1");
    product.SetBinary({1, 2, 3});
    try {
        info.SystemProductName();
        // Reached only when nothing was thrown. The try block is spelled out because the message
        // is checked as well as the type.
        ADD_FAILURE() << "a binary value was read as text";
    } catch (const EVornException& E) {
        EXPECT_EQ(E.Message(), L"Unsupported registry type");
    }
    // A missing value is an empty text, not an error; only a type that cannot be shown raises the
    // exception.
    vendor.Delete();
    EXPECT_EQ(info.BIOSVendor(), L"");
}

TEST(SystemInformationRegistry, ProcessorIdentifierVendorAndSpeed) {
    TScopedRegistryValue identifier(HKEY_LOCAL_MACHINE, CpuKey, L"Identifier");
    TScopedRegistryValue vendor(HKEY_LOCAL_MACHINE, CpuKey, L"VendorIdentifier");
    TScopedRegistryValue mhz(HKEY_LOCAL_MACHINE, CpuKey, L"~MHz");
    // CPUSpeed formats with the separator of the current settings, so the expected text must take
    // it from there instead of assuming a point.
    const wchar_t point = FormatSettings().DecimalSeparator;
    TVornSystemInformation info;
    identifier.SetString(L"Vorn Family 6 Model 1");
    vendor.SetString(L"VornIntel");
    mhz.SetDword(2666);
    EXPECT_EQ(info.CPUType(), L"Vorn Family 6 Model 1");
    EXPECT_EQ(info.CPUVendor(), L"VornIntel");
    // 2666 / 1000 = 2.666, rounded to two decimals.
    EXPECT_EQ(info.CPUSpeed(), std::wstring(L"2") + point + L"67 GHz");
    mhz.SetDword(999);
    EXPECT_EQ(info.CPUSpeed(), L"999 MHz");
    mhz.SetString(L"2666");  // not an integer: no speed
    EXPECT_EQ(info.CPUSpeed(), L" MHz");
    mhz.Delete();
    EXPECT_EQ(info.CPUSpeed(), L" MHz");
    // Unlike the BIOS values, which turn an integer into text, the processor texts insist on a
    // string and throw for a DWORD. A missing value is still just empty.
    vendor.SetDword(1);
    EXPECT_THROW(info.CPUVendor(), Exception);
    vendor.Delete();
    EXPECT_EQ(info.CPUVendor(), L"");
}

// Each scratch key breaks or bends one condition, so a failing check points to the rule concerned.
// A program is listed only if both values are there and the display name is a string.
TEST(SystemInformationRegistry, InstalledSoftwareNeedsDisplayNameAndUninstallString) {
    const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    TScratchKey listed(HKEY_LOCAL_MACHINE, uninstall + L"VornTest.Listed", 0);
    listed.SetString(L"DisplayName", L"Vorn Test Listed");
    listed.SetString(L"UninstallString", L"C:\\x\\uninstall.exe");
    // Registry value names ignore case, so differently written names must be found too.
    TScratchKey lowerCase(HKEY_LOCAL_MACHINE, uninstall + L"VornTest.LowerCase", 0);
    lowerCase.SetString(L"displayname", L"Vorn Test Lower Case");
    lowerCase.SetString(L"UNINSTALLSTRING", L"x");
    TScratchKey noUninstall(HKEY_LOCAL_MACHINE, uninstall + L"VornTest.NoUninstall", 0);
    noUninstall.SetString(L"DisplayName", L"Vorn Test No Uninstall");
    TScratchKey noName(HKEY_LOCAL_MACHINE, uninstall + L"VornTest.NoName", 0);
    noName.SetString(L"UninstallString", L"x");
    TScratchKey numericName(HKEY_LOCAL_MACHINE, uninstall + L"VornTest.NumericName", 0);
    // An integer as display name does not count; the check for "7" below makes sure that it is not
    // converted to text either.
    numericName.SetDword(L"DisplayName", 7);
    numericName.SetString(L"UninstallString", L"x");

    TVornSystemInformation info;
    const TStringList& list = info.InstalledSoftwareList();
    EXPECT_NE(list.IndexOf(L"Vorn Test Listed"), -1);
    EXPECT_NE(list.IndexOf(L"Vorn Test Lower Case"), -1);
    EXPECT_EQ(list.IndexOf(L"Vorn Test No Uninstall"), -1);
    EXPECT_EQ(list.IndexOf(L"7"), -1);
    // This line would stand in the list if the software could not be read, and the checks for
    // absent names would then pass for the wrong reason.
    EXPECT_EQ(list.IndexOf(L"Unable to obtain software list."), -1);
    // Each read refills the same list.
    const int count = list.Count();
    // The returned reference belongs to the object and stays the same, while the next call
    // rewrites its contents. An unchanged count shows that the list is emptied before it is
    // filled; otherwise it would double.
    EXPECT_EQ(&info.InstalledSoftwareList(), &list);
    EXPECT_EQ(list.Count(), count);
}

TEST(SystemInformationRegistry, InternetExplorerVersion) {
    TScopedRegistryValue version(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer", L"Version", 0);
    TVornSystemInformation info;
    version.SetString(L"11.0.9600.99");
    EXPECT_EQ(info.InternetExplorerVersion(), L"11.0.9600.99");
    // A value of the wrong type reads as empty here, in contrast to the processor vendor, which
    // throws.
    version.SetDword(11);
    EXPECT_EQ(info.InternetExplorerVersion(), L"");
    version.Delete();
    EXPECT_EQ(info.InternetExplorerVersion(), L"");
}

TEST(SystemInformationLive, OperatingSystemAsWineReportsIt) {
    TVornSystemInformation info;
    // RtlGetVersion is never adjusted for the program's manifest; this test program has none, so GetVersionExW says
    // 6.2 and the text must come from kernel32.dll's version.
    using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // The detour through void* keeps compilers from warning about a cast between unlike function
    // types.
    auto rtlGetVersion = reinterpret_cast<TRtlGetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetVersion")));
    ASSERT_NE(rtlGetVersion, nullptr);
    OSVERSIONINFOW real = {};
    // The caller has to state the structure's size before the call; the system uses it to tell
    // which form it was given.
    real.dwOSVersionInfoSize = sizeof(real);
    ASSERT_EQ(rtlGetVersion(&real), 0);
    SYSTEM_INFO system = {};
    // The native call reports the machine's own architecture even to a 32-bit program running on
    // 64-bit Windows, where GetSystemInfo would describe the emulated one.
    GetNativeSystemInfo(&system);
    const bool x64 = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    // The expected text below has "Windows 10" fixed in it, so with another prefix setting the
    // comparison would say nothing about the code. Only the build number and the edition are taken
    // from the system.
    ASSERT_EQ(real.dwMajorVersion, 10u) << "the test prefix is set to Windows 10";
    EXPECT_EQ(info.OSVersion(), Format(L"Windows 10 (Version 10.0, Build %d, %s)",
                                       {real.dwBuildNumber, x64 ? L"64-bit Edition" : L"32-bit Edition"}));
    EXPECT_EQ(info.OSArchitecture(), x64 ? L"x64" : L"x86");
    EXPECT_EQ(info.OS64(), x64);
    EXPECT_EQ(info.OSStartupState(), L"Normal Boot");
    EXPECT_TRUE(std::regex_match(info.OSUptime(), std::wregex(LR"(\d+ Days \d{1,2} Hours \d{1,2} Minutes \d{1,2} Seconds)")))
        << WideToUtf8(info.OSUptime());
}

TEST(SystemInformationLive, MemoryDisplayAndProcessorLoad) {
    TVornSystemInformation info;
    MEMORYSTATUSEX memory = {};
    // GlobalMemoryStatusEx fails unless the structure's length is filled in first.
    memory.dwLength = sizeof(memory);
    ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
    // Physical memory is the one total shown as a formatted size with its unit; the five values
    // matched below are bare whole numbers.
    EXPECT_EQ(info.MemoryTotalPhysical(), FormatByteSize(static_cast<std::int64_t>(memory.ullTotalPhys)));
    const int load = StrToInt(info.MemoryLoad());
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    for (const auto& mib : {info.MemoryFreePhysical(), info.MemoryTotalPageFile(), info.MemoryFreePageFile(),
                            info.MemoryTotalVirtual(), info.MemoryFreeVirtual()})
        EXPECT_TRUE(std::regex_match(mib, std::wregex(LR"(\d+)"))) << WideToUtf8(mib);
    long long freeMiB = -1;
    ASSERT_TRUE(TryStrToInt64(info.MemoryFreePhysical(), freeMiB));
    // Shifting right by 20 divides by 1048576 and turns bytes into MiB, the unit of the free
    // memory. The free amount changes all the time, so only its upper bound can be tested.
    EXPECT_LE(freeMiB, static_cast<long long>(memory.ullTotalPhys >> 20));
    EXPECT_EQ(info.VideoCardDetails(), L"Wine Adapter");
    // Wine's performance data has no processor object: no sample, and the load reads 0 rather than a made-up 100.
    std::uint64_t sample = 0;
    // The sample and the load are checked separately because the fallback value is 0: two such
    // zeros handed to CPUUsageFromSamples would look like an interval without any idle time, which
    // it reports as 100.
    EXPECT_FALSE(TryGetProcessorTimeCounter(sample));
    EXPECT_EQ(GetProcessorTimeCounter(), 0u);
    EXPECT_EQ(info.CPUUsage(), 0);
}

TEST(SystemInformationLive, DrivesFoldersAndWindows) {
    TVornSystemInformation info;
    const TStringList& drives = info.DriveList();
    ASSERT_GE(drives.Count(), 2);  // Wine maps C: and Z:
    // The pattern wants one of the five named types, so a drive whose type has no name must not
    // show up with an empty one.
    for (const auto& line : drives)
        EXPECT_TRUE(std::regex_match(line, std::wregex(LR"([A-Z]:\\ - (Floppy Drive|Fixed Drive|Network Drive|CD-ROM Drive|RAM Disk) \(Usage: \d{1,3}%\))")))
            << WideToUtf8(line);
    const int usage = info.DriveUsage(L'C');
    // IndexOf compares the whole line, so this ties the percentage in the list to the one
    // DriveUsage returns for the same drive.
    EXPECT_NE(drives.IndexOf(Format(L"C:\\ - Fixed Drive (Usage: %d%%)", {usage})), -1);
    EXPECT_GE(usage, 0);
    EXPECT_LE(usage, 100);
    EXPECT_EQ(info.DriveUsage(L'Q'), 0);  // no such drive: the space cannot be read, the usage is 0

    const TStringList& folders = info.ShellFolderList();
    // The loop below reads 15 entries by index, so a different count has to stop the test here.
    // The entries are name=value pairs in a fixed order: Names gives the left part, and Values
    // looks up the right part by name.
    ASSERT_EQ(folders.Count(), 15);
    const wchar_t* prefixes[] = {L"PERSONAL",         L"APPDATA",         L"LOCAL_APPDATA",  L"INTERNET_CACHE",
                                 L"COOKIES",          L"HISTORY",         L"COMMON_APPDATA", L"WINDOWS",
                                 L"SYSTEM",           L"PROGRAM_FILES",   L"MYPICTURES",     L"PROGRAM_FILES_COMMON",
                                 L"COMMON_DOCUMENTS", L"COMMON_ADMINTOOLS", L"ADMINTOOLS"};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(folders.Names(i), prefixes[i]);
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    // Compared without regard to case, as Windows paths are.
    EXPECT_TRUE(SameText(folders.Values(L"WINDOWS"), windows));

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"VornSystemTestWindow";
    RegisterClassW(&wc);
    // The two windows differ in title and in WS_VISIBLE only, so visibility is what decides
    // whether a title is listed.
    HWND shown = CreateWindowW(wc.lpszClassName, L"Vorn Test Visible Window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                               100, 100, nullptr, nullptr, instance, nullptr);
    HWND hidden = CreateWindowW(wc.lpszClassName, L"Vorn Test Hidden Window", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, instance, nullptr);
    // If the hidden window had not been created, its absence from the list would prove nothing.
    ASSERT_TRUE(shown && hidden);
    const TStringList& windowsList = info.ActiveProcessList();
    EXPECT_NE(windowsList.IndexOf(L"Vorn Test Visible Window"), -1);
    EXPECT_EQ(windowsList.IndexOf(L"Vorn Test Hidden Window"), -1);
    DestroyWindow(shown);
    DestroyWindow(hidden);
    // The call gathers the windows anew; a destroyed one must be gone from the list.
    EXPECT_EQ(info.ActiveProcessList().IndexOf(L"Vorn Test Visible Window"), -1);
}

TEST(SystemInformationLive, SimpleReportLinesAndItsErrorLines) {
    TVornSystemInformation info;
    const auto lines = Lines(info.SimpleReport());
    // Covers the fixed indexes up to 15. The lines after that shift by the number of drives, so
    // the size is checked again once that number is known.
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[0], L"--- OS ---");
    EXPECT_EQ(lines[1], L"OS Version: " + info.OSVersion());
    EXPECT_EQ(lines[2], L"OS Startup State: Normal Boot");
    // Only the label is compared, since the seconds may move on between the report and a second
    // reading.
    EXPECT_EQ(lines[3].substr(0, 11), L"OS Uptime: ");
    EXPECT_EQ(lines[4], L"OS 64bit: " + BoolToStr(info.OS64()));
    EXPECT_EQ(lines[5], L"");
    EXPECT_EQ(lines[6], L"--- Hardware ---");
    EXPECT_EQ(lines[7], L"CPU Type: " + info.CPUType());
    EXPECT_EQ(lines[8], L"CPU Vendor: " + info.CPUVendor());
    EXPECT_EQ(lines[9], L"CPU Speed: " + info.CPUSpeed());
    // Follows from the missing processor object in Wine's performance data, which makes CPUUsage
    // return 0.
    EXPECT_EQ(lines[10], L"CPU Load: 0");
    EXPECT_EQ(lines[11], L"MEM Total (Physical): " + info.MemoryTotalPhysical());
    EXPECT_EQ(lines[14], L"VID Details: Wine Adapter");
    EXPECT_EQ(lines[15], L"HDD Details");
    const int drives = info.DriveList().Count();
    ASSERT_GE(lines.size(), static_cast<std::size_t>(22 + drives));
    for (int i = 0; i < drives; ++i) EXPECT_EQ(lines[16 + i], info.DriveList()[i]);
    EXPECT_EQ(lines[16 + drives], L"");  // the drive text's own last line break
    EXPECT_EQ(lines[17 + drives], L"");
    EXPECT_EQ(lines[18 + drives], L"--- Network ---");
    EXPECT_EQ(lines[19 + drives], L"Computer Name: " + info.NetworkComputerName());
    // With at() an empty adapter list ends in an exception instead of reading past the vector.
    EXPECT_EQ(lines[20 + drives], info.NetworkAdapters().at(0)->AdapterName());
    for (const auto& line : lines) EXPECT_EQ(line.find(L"Report Error"), std::wstring::npos);

    // A property that fails ends the report with the error lines.
    TScopedRegistryValue identifier(HKEY_LOCAL_MACHINE, CpuKey, L"Identifier");
    // CPUType rejects a DWORD, and it is the first property read after the hardware heading, so
    // the report breaks off at a known place.
    identifier.SetDword(3);
    const auto failed = Lines(info.SimpleReport());
    // The seven lines already written stay: five of the OS block, the empty line and the hardware
    // heading. Three more frame the error, which makes ten.
    ASSERT_EQ(failed.size(), 10u);
    EXPECT_EQ(failed[6], L"--- Hardware ---");
    EXPECT_EQ(failed[7], L"---");
    EXPECT_EQ(failed[8], L"Report Error: Invalid data type for 'Identifier'");
    EXPECT_EQ(failed[9], L"---");
}

// ---------------------------------------------------------------------------------------------------------------
// Network, user and session

namespace {

// The host's view, read through Z:, to hold Wine's answers against.
struct THostInterface {
    std::wstring Name, MAC, Gateway;
};

// Looks for the interface's default route, the one with destination 00000000, and returns an empty
// text if there is none. The table's heading line needs no special treatment, because its second
// word is not that number.
std::wstring HostGateway(const std::wstring& AInterface) {
    // /proc/net/route: Iface Destination Gateway ..., addresses in little-endian hexadecimal.
    for (const auto& line : Lines(StringReplaceAll(HostFile(L"/proc/net/route"), L"\n", L"\r\n"))) {
        std::wistringstream in(line);
        std::wstring iface, destination, gateway;
        in >> iface >> destination >> gateway;
        if (iface == AInterface && destination == L"00000000") {
            // The address is stored with its first octet in the lowest byte: 0101A8C0 has C0 = 192
            // at the bottom, then A8 = 168, 1 and 1, which reads 192.168.1.1. Hence the octets are
            // taken from the low end upwards.
            unsigned long g = std::wcstoul(gateway.c_str(), nullptr, 16);
            return Format(L"%d.%d.%d.%d", {int(g & 255), int((g >> 8) & 255), int((g >> 16) & 255), int(g >> 24)});
        }
    }
    return {};
}

// Brings the host's form into the one the class uses: the file's line end is trimmed, colons
// become hyphens and letters upper case, so "0a:1b" turns into "0A-1B".
std::wstring HostMAC(const std::wstring& AInterface) {
    std::wstring mac = Trim(HostFile(L"/sys/class/net/" + AInterface + L"/address"));
    return UpperCase(StringReplaceAll(mac, L":", L"-"));
}

}  // namespace

TEST(SystemInformationNetwork, UserComputerAndDomain) {
    TVornSystemInformation info;
    EXPECT_EQ(info.NetworkUserName(), GetEnvironmentString(L"USERNAME"));
    // Computer and domain names are compared without regard to case, while the user name above
    // must match exactly.
    EXPECT_TRUE(SameText(info.NetworkComputerName(), GetEnvironmentString(L"COMPUTERNAME")));
    EXPECT_TRUE(SameText(info.NetworkDomain(), GetEnvironmentString(L"USERDOMAIN")));
    std::wstring name = L"untouched";
    ASSERT_TRUE(GetUserNameExText(2 /* NameSamCompatible */, name));
    // The account name is domain, backslash, user, the form DomainFromAccountName takes apart.
    EXPECT_EQ(name, info.NetworkDomain() + L"\\" + info.NetworkUserName());
}

// NameSamCompatible comes from the token's account without secur32; it must be secur32's answer, character for
// character, and the other forms still go to secur32.
TEST(SystemInformationNetwork, UserNameFormsAsSecur32GivesThem) {
    using TGetUserNameExW = BOOLEAN(WINAPI*)(int, LPWSTR, PULONG);
    // The library stays loaded until the loop is done, because the function pointer taken from it
    // is valid only that long.
    HMODULE secur32 = LoadLibraryW(L"secur32.dll");
    ASSERT_NE(secur32, nullptr);
    const auto getUserNameEx =
        reinterpret_cast<TGetUserNameExW>(reinterpret_cast<void*>(GetProcAddress(secur32, "GetUserNameExW")));
    ASSERT_NE(getUserNameEx, nullptr);
    for (const int form : {2 /* NameSamCompatible */, 3 /* NameDisplay */, 12 /* NameDnsDomain */}) {
        SCOPED_TRACE(form);
        wchar_t buffer[512] = {};
        // The size goes in as the buffer's capacity in characters and comes back changed, so both
        // are set up afresh for each form.
        ULONG size = 512;
        const bool answered = getUserNameEx(form, buffer, &size);
        std::wstring name = L"untouched";
        EXPECT_EQ(GetUserNameExText(form, name), answered);
        // When secur32 has no answer for a form, the function must return false and leave the
        // caller's text alone.
        EXPECT_EQ(name, answered ? std::wstring(buffer) : L"untouched");
    }
    FreeLibrary(secur32);
}

TEST(SystemInformationNetwork, AddressesAndTheLoopbackLine) {
    TVornSystemInformation info;
    // Wine resolves the host name to the address of the interface.
    WSADATA wsa;
    // Winsock has to be started before the host name functions are used. The hostent belongs to
    // Winsock, so the address is turned into a text of its own before WSACleanup.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host)), 0);
    const hostent* entry = gethostbyname(host);
    ASSERT_NE(entry, nullptr);
    const std::wstring expected = IPv4ToText(*reinterpret_cast<const in_addr*>(entry->h_addr_list[0]));
    WSACleanup();
    EXPECT_EQ(info.NetworkIPAddress(), expected);
    const TStringList& list = info.NetworkIPList();
    // Two entries however many addresses there are: all addresses share the first one, separated
    // by line breaks, and the loopback address is the second. That is why the first entry is
    // compared only by its beginning.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].substr(0, expected.size()), expected);
    EXPECT_EQ(list[1], L"127.0.0.1");
}

namespace {
// Replaces the one virtual method that asks the network for addresses, so that NetworkIPAddress
// and NetworkIPList run their own code on given addresses.
class TAddressesOf : public TVornSystemInformation {
public:
    explicit TAddressesOf(std::vector<std::wstring> A) : FAddresses(std::move(A)) {}
    // Can be switched on after a successful call, which lets a test look at what an error leaves
    // behind in a list that was filled before.
    bool Fail = false;

protected:
    std::vector<std::wstring> LocalIPv4Addresses() override {
        if (Fail) throw Exception(L"network layer failed");
        return FAddresses;
    }

private:
    std::vector<std::wstring> FAddresses;
};
}  // namespace

TEST(SystemInformationNetwork, AddressListFormsAndFailures) {
    TAddressesOf none({});
    EXPECT_EQ(none.NetworkIPAddress(), L"127.0.0.1");
    // Without addresses the list still has its first entry, an empty one, so the text begins with
    // a line break. NetworkIPAddress falls back to the loopback address instead.
    EXPECT_EQ(none.NetworkIPList().Text(), L"\r\n127.0.0.1\r\n");
    TAddressesOf two({L"192.168.1.20", L"10.0.0.5"});
    EXPECT_EQ(two.NetworkIPAddress(), L"192.168.1.20");
    // The text has three lines but the list only two entries, as both addresses sit in the first
    // one.
    EXPECT_EQ(two.NetworkIPList().Count(), 2);
    EXPECT_EQ(two.NetworkIPList().Text(), L"192.168.1.20\r\n10.0.0.5\r\n127.0.0.1\r\n");
    // An error of the network layer is passed on after the loopback line has been added.
    const TStringList& list = two.NetworkIPList();
    two.Fail = true;
    EXPECT_THROW(two.NetworkIPList(), Exception);
    // The reference taken before the failure shows the list's new state: the old addresses are
    // gone and only the loopback line is there.
    EXPECT_EQ(list.Text(), L"127.0.0.1\r\n");
    EXPECT_THROW(two.NetworkIPAddress(), Exception);
}

TEST(SystemInformationNetwork, AdaptersAsTheHostHasThem) {
    TVornSystemInformation info;
    const std::wstring ip = info.NetworkIPAddress();
    const auto& adapters = info.NetworkAdapters();
    ASSERT_FALSE(adapters.empty());
    // Points to the adapter that carries the machine's own address. It only borrows the object,
    // which the adapter list owns.
    const TVornSystemInformationAdapter* main = nullptr;
    for (const auto& adapter : adapters) {
        EXPECT_NE(adapter->IPAddresses(), L"0.0.0.0");  // disconnected adapters (ifb0, ifb1) are left out
        EXPECT_NE(adapter->IPAddresses(), L"");
        if (adapter->IPAddresses() == ip) main = adapter.get();
    }
    ASSERT_NE(main, nullptr);
    // Wine names its adapters after the host's interfaces, so the adapter name leads straight to
    // the host's own files.
    EXPECT_EQ(main->MACAddress(), HostMAC(main->AdapterName())) << WideToUtf8(main->AdapterName());
    EXPECT_EQ(main->Gateway(), HostGateway(main->AdapterName()));
    EXPECT_TRUE(main->DHCP());  // Wine reports DHCP on for every adapter
    in_addr address = {}, mask = {};
    address.s_addr = inet_addr(WideToAnsi(main->IPAddresses()).c_str());
    mask.s_addr = inet_addr(WideToAnsi(main->Subnet()).c_str());
    in_addr broadcast = {};
    // The expected value is worked out on the binary addresses, independent of the text handling
    // in GetBroadcastIP. Both numbers are in network order, which makes no difference to bitwise
    // operations.
    broadcast.s_addr = address.s_addr | ~mask.s_addr;
    EXPECT_EQ(main->BroadcastAddress(), IPv4ToText(broadcast));

    // Host DNS servers as Wine hands them to every adapter.
    std::set<std::wstring> nameservers;
    for (const auto& line : Lines(StringReplaceAll(HostFile(L"/etc/resolv.conf"), L"\n", L"\r\n"))) {
        std::wistringstream in(line);
        std::wstring word, server;
        in >> word >> server;
        // Servers with a colon are IPv6 addresses and are left out, because the class is expected
        // to list IPv4 servers only.
        if (word == L"nameserver" && server.find(L':') == std::wstring::npos) nameservers.insert(server);
    }
    const std::wstring dns = info.NetworkDNSServers();
    ASSERT_FALSE(dns.empty());
    // Every server ends with a line break, the last one included; Lines does not turn that into an
    // extra empty entry.
    EXPECT_EQ(dns.substr(dns.size() - 2), L"\r\n");
    for (const auto& server : Lines(dns)) EXPECT_EQ(nameservers.count(server), 1u) << WideToUtf8(server);

    const auto details = Lines(info.NetworkAdapterDetails());
    const std::size_t blocks = info.NetworkAdapters().size();
    // Seven lines for each adapter and one separator between neighbours: two adapters give 2 * 7 +
    // 1 = 15. With the size settled, the running index below cannot leave the vector.
    ASSERT_EQ(details.size(), blocks * 7 + (blocks - 1));
    std::size_t at = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const auto& adapter = *info.NetworkAdapters()[b];
        if (b > 0) {
            EXPECT_EQ(details[at++], L"---");
        }
        EXPECT_EQ(details[at++], adapter.AdapterName());
        EXPECT_EQ(details[at++], L"   IP Addresses: " + adapter.IPAddresses());
        EXPECT_EQ(details[at++], L"   MAC Address: " + adapter.MACAddress());
        EXPECT_EQ(details[at++], L"   Gateway: " + adapter.Gateway());
        EXPECT_EQ(details[at++], L"   DHCP: " + BoolToStr(adapter.DHCP()));
        EXPECT_EQ(details[at++], L"   DHCP Server: " + adapter.DHCPServer());
        // Each block repeats the same server list, with its line breaks collapsed so that it stays
        // on one line and the count of seven holds.
        EXPECT_EQ(details[at++], L"   DNS: " + CollapseWhitespaceWithNoBreakSpaces(dns, true, true));
    }

    // NetBIOS hardware addresses: each one of the host's interfaces (which one Wine's adapter 0 is, varies).
    const std::wstring macs = info.NetworkMACAddress();
    ASSERT_FALSE(macs.empty());
    for (const auto& mac : Lines(macs))
        EXPECT_TRUE(std::regex_match(mac, std::wregex(LR"([0-9A-F]{2}(-[0-9A-F]{2}){5})"))) << WideToUtf8(mac);
    std::set<std::wstring> hostMACs;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L"Z:\\sys\\class\\net\\*", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        // Skips the directory entries "." and "..", which are no interfaces. The do loop is needed
        // because FindFirstFileW has already delivered the first entry.
        if (found.cFileName[0] != L'.') hostMACs.insert(HostMAC(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const auto& mac : Lines(macs)) EXPECT_EQ(hostMACs.count(mac), 1u) << WideToUtf8(mac);
}

TEST(SystemInformationNetwork, SessionTypeAndRemoteAddress) {
    TVornSystemInformation info;
    // The variable belongs to the whole process, so its value is kept and put back for tests that
    // run later.
    const std::wstring saved = GetEnvironmentString(L"SESSIONNAME");
    SetEnvironmentVariableW(L"SESSIONNAME", L"Console");
    EXPECT_EQ(info.SessionType(), L"Local");
    SetEnvironmentVariableW(L"SESSIONNAME", L"ICA-tcp#3");
    EXPECT_EQ(info.SessionType(), L"Citrix");
    // A null pointer removes the variable, whereas an empty string would set it to an empty value.
    SetEnvironmentVariableW(L"SESSIONNAME", saved.empty() ? nullptr : saved.c_str());
    // Wine does not implement the WinStation address query (error 120): the console answer, an empty address.
    std::wstring address = L"untouched";
    std::uint16_t port = 7;
    EXPECT_FALSE(GetSessionClientAddress(nullptr, 0xFFFFFFFFu, address, port));
    // When the query itself fails the arguments stay as they were. That differs from
    // SessionClientAddressFromBuffer, which clears them for a buffer of another family.
    EXPECT_EQ(address, L"untouched");
    EXPECT_EQ(port, 7);
    EXPECT_EQ(info.RemoteIPAddress(), L"");
}
