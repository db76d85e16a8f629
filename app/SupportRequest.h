// The support request: the record of one machine's state that the assistant e-mails to the
// support desk, its XML report, and the system scan that fills it.
//
// TSupportRequestBase is portable: the values, the adapters, the report written and read back, and the URL test.
// TSupportRequest (Windows) fills the record by scanning the machine and taking a screenshot of the desktop.
#pragma once

#include <bitset>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VornTypes.h"

namespace orvel {

// One network adapter as the report gives it.
class TSupportRequestNetworkAdapter : public vorn::TObject {
public:
    const std::wstring& IPAddresses() const { return FIPAddresses; }
    void SetIPAddresses(std::wstring A) { FIPAddresses = std::move(A); }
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

private:
    std::wstring FIPAddresses;
    std::wstring FMACAddress;
    std::wstring FAdapterName;
    bool FDHCP = false;
    std::wstring FDHCPServer;
    std::wstring FGateway;
};

using TSupportRequestNetworkAdapters = std::vector<std::unique_ptr<TSupportRequestNetworkAdapter>>;

// The characters that the report leaves out: codes 0 to 8, 11, 12, 14 to 31 and 127 to 255. Tab, line feed,
// carriage return, printable ASCII and every character above 255 stay.
const std::bitset<256>& ReportCharacterFilter();

// How long the URL test may take: the whole GET (the name's lookup, the connection, redirects, the TLS handshake
// and the answer) within 2 s, so that a silent host or a dead DNS server holds it 2 s at most. The scan runs its
// two tests at once, beside its one-second pause, so the support e-mail waits about a second beyond the pause on
// a broken network. A site that answers at all answers a GET of its root well within that.
constexpr int TestURLConnectTimeout = 2000;
constexpr int TestURLReadTimeout = 2000;
constexpr int TestURLTotalTimeout = 2000;

class TSupportRequestBase : public vorn::TVornPersistent {
public:
    TSupportRequestBase() = default;
    ~TSupportRequestBase() override;
    TSupportRequestBase(const TSupportRequestBase&) = delete;
    TSupportRequestBase& operator=(const TSupportRequestBase&) = delete;

    const std::wstring& NetworkHostName() const { return FNetworkHostName; }
    void SetNetworkHostName(std::wstring A) { FNetworkHostName = std::move(A); }
    const TSupportRequestNetworkAdapters& NetworkAdapters() const { return FNetworkAdapters; }
    const std::wstring& OperatingSystem() const { return FOperatingSystem; }
    void SetOperatingSystem(std::wstring A) { FOperatingSystem = std::move(A); }
    const std::wstring& SystemUptime() const { return FSystemUptime; }
    void SetSystemUptime(std::wstring A) { FSystemUptime = std::move(A); }
    bool SessionRDP() const { return FSessionRDP; }
    void SetSessionRDP(bool A) { FSessionRDP = A; }
    bool SessionCitrix() const { return FSessionCitrix; }
    void SetSessionCitrix(bool A) { FSessionCitrix = A; }
    bool LocalAdministrator() const { return FLocalAdministrator; }
    void SetLocalAdministrator(bool A) { FLocalAdministrator = A; }
    bool UACEnabled() const { return FUACEnabled; }
    void SetUACEnabled(bool A) { FUACEnabled = A; }
    const std::wstring& NetworkUsername() const { return FNetworkUsername; }
    void SetNetworkUsername(std::wstring A) { FNetworkUsername = std::move(A); }
    const std::wstring& NetworkDomain() const { return FNetworkDomain; }
    void SetNetworkDomain(std::wstring A) { FNetworkDomain = std::move(A); }
    const std::wstring& NetworkIPAddress() const { return FNetworkIPAddress; }
    void SetNetworkIPAddress(std::wstring A) { FNetworkIPAddress = std::move(A); }
    const std::wstring& NetworkIPAddresses() const { return FNetworkIPAddresses; }
    void SetNetworkIPAddresses(std::wstring A) { FNetworkIPAddresses = std::move(A); }
    const std::wstring& NetworkDNSServers() const { return FNetworkDNSServers; }
    void SetNetworkDNSServers(std::wstring A) { FNetworkDNSServers = std::move(A); }
    const std::wstring& HardwareVendor() const { return FHardwareVendor; }
    void SetHardwareVendor(std::wstring A) { FHardwareVendor = std::move(A); }
    const std::wstring& HardwareModel() const { return FHardwareModel; }
    void SetHardwareModel(std::wstring A) { FHardwareModel = std::move(A); }
    const std::wstring& MemoryTotalPhysical() const { return FMemoryTotalPhysical; }
    void SetMemoryTotalPhysical(std::wstring A) { FMemoryTotalPhysical = std::move(A); }
    const std::wstring& StorageDetails() const { return FStorageDetails; }
    void SetStorageDetails(std::wstring A) { FStorageDetails = std::move(A); }
    const std::wstring& VideoCardDetails() const { return FVideoCardDetails; }
    void SetVideoCardDetails(std::wstring A) { FVideoCardDetails = std::move(A); }

    // The adapters as readable lines: the name, then "   IP Addresses: ", "   MAC Address: ", "   Gateway: ",
    // "   DHCP: " (True or False) and "   DHCP Server: " lines, each ending in CR LF; empty without adapters.
    std::wstring NetworkAdapterInformation() const;

    virtual void AddNetworkAdapter(const std::wstring& AAdapterName, const std::wstring& AIPAddresses,
                                   const std::wstring& AMACAddress, bool ADHCP, const std::wstring& ADHCPServer,
                                   const std::wstring& AGateway);
    void ClearNetworkAdapters() { FNetworkAdapters.clear(); }

    // The report: a "Report" document of the values, cleaned of the filter's characters and of extra white
    // space, and of the adapters. Never raises: a failure gives the exception's message instead.
    std::wstring AsXML() const;
    // Reads a report back: the reported values and the adapters (NetworkIPAddress and NetworkIPAddresses stay as
    // they were). Never raises. Any text is read as the document reader reads it, which never finds text malformed:
    // a text that holds no report (not XML at all, cut short, only part of one) gives empty values and no adapters
    // for whatever is missing, and still answers true. False only when reading itself fails (memory), after the
    // error is logged; the values read so far keep their new values.
    bool FromXML(const std::wstring& AXML);

protected:
    // GET of AURL through the framework's HTTP client (redirects followed, TLS 1.2 or newer for https, certificates
    // checked, the time-outs above): true when any answer arrives, whatever its status; false, logged, when none
    // does. Logs "Testing URL "<url>", Result: True|False" at information level either way. Never raises.
    bool TestURL(const std::wstring& AURL);

private:
    std::wstring FNetworkHostName;
    TSupportRequestNetworkAdapters FNetworkAdapters;
    std::wstring FOperatingSystem;
    std::wstring FSystemUptime;
    bool FSessionRDP = false;
    bool FSessionCitrix = false;
    bool FLocalAdministrator = false;
    bool FUACEnabled = false;
    std::wstring FNetworkUsername;
    std::wstring FNetworkDomain;
    std::wstring FNetworkIPAddress;
    std::wstring FNetworkIPAddresses;
    std::wstring FNetworkDNSServers;
    std::wstring FHardwareVendor;
    std::wstring FHardwareModel;
    std::wstring FMemoryTotalPhysical;
    std::wstring FStorageDetails;
    std::wstring FVideoCardDetails;
};

#if defined(_WIN32)
}  // namespace orvel

namespace vorn {
class TVornSystemInformationAdapter;
}

namespace orvel {

// The support request that fills itself from this machine (Windows).
class TSupportRequest : public TSupportRequestBase {
public:
    // AInternetTestURL: the address of the internet test (the maker's web site, plain HTTP).
    explicit TSupportRequest(std::wstring AInternetTestURL);

    vorn::TOnProgress OnProgress;
    // The newest screenshot file (a JPEG, named SS?????.bmp, in the user's temporary folder); empty before the
    // first scan. The program never deletes these files.
    const std::wstring& Screenshot() const { return FScreenShot; }
    const std::wstring& ContactName() const { return FContactName; }
    void SetContactName(std::wstring A) { FContactName = std::move(A); }
    const std::wstring& CompanyName() const { return FCompanyName; }
    void SetCompanyName(std::wstring A) { FCompanyName = std::move(A); }
    const std::wstring& Department() const { return FDepartment; }
    void SetDepartment(std::wstring A) { FDepartment = std::move(A); }
    const std::wstring& Telephone() const { return FTelephone; }
    void SetTelephone(std::wstring A) { FTelephone = std::move(A); }
    const std::wstring& MobilePhone() const { return FMobilePhone; }
    void SetMobilePhone(std::wstring A) { FMobilePhone = std::move(A); }
    const std::wstring& EmailAddress() const { return FEmailAddress; }
    void SetEmailAddress(std::wstring A) { FEmailAddress = std::move(A); }
    const std::wstring& PurchaseOrderNumber() const { return FPurchaseOrderNumber; }
    void SetPurchaseOrderNumber(std::wstring A) { FPurchaseOrderNumber = std::move(A); }
    const std::wstring& Problem() const { return FProblem; }
    void SetProblem(std::wstring A) { FProblem = std::move(A); }
    bool InternetAvailable() const { return FInternetAvailable; }
    const std::wstring& InternetTestURL() const { return FInternetTestURL; }

    // Screenshot, internet tests and the machine's details, with eleven progress notices (0 to 100 percent).
    // True when every step succeeded; false, logged, when one raised (the fields set before it keep their values).
    // Runs on the main thread: it minimises the application for the screenshot and always restores it. The two
    // internet tests start together as the scan starts, on worker threads, and run beside the screenshot's pause;
    // each step that takes a result waits for it while the application handles its messages.
    bool SystemScan();
    // Does nothing; nothing calls it.
    int SubmitRequest() { return 0; }

protected:
    // The screenshot: the application minimised, a one-second pause, the primary screen copied and saved as JPEG
    // under a new temporary name; the application restored and brought to the front on every path.
    virtual void TakeScreenshot();

private:
    void DoProgress(int AProgress, const std::wstring& AMessage, bool& ACancel);
    void ReportProgress(int AProgress, const std::wstring& AMessage);
    void StartInternetTests();
    // The result of the next started test (in the order started), or a test made now when none was started.
    bool TakeInternetTest();
    void TestInternetAvailable();
    bool CheckInternetAvailable();
    void AddSystemAdapter(const vorn::TVornSystemInformationAdapter& AAdapter);

    std::wstring FScreenShot;
    std::wstring FContactName;
    std::wstring FCompanyName;
    std::wstring FDepartment;
    std::wstring FTelephone;
    std::wstring FMobilePhone;
    std::wstring FEmailAddress;
    std::wstring FPurchaseOrderNumber;
    std::wstring FProblem;
    bool FInternetAvailable = false;
    std::wstring FInternetTestURL;
    std::future<bool> FInternetTests[2];  // the scan's tests under way
    int FNextInternetTest = 0;
};

#endif

}  // namespace orvel
