// The system scan of the support request (Windows).
#include "SupportRequest.h"

#include <windows.h>

#include <chrono>

#include "VornApplication.h"
#include "VornScopeExit.h"
#include "VornImaging.h"
#include "VornSystemInformation.h"
#include "VornWindows.h"

namespace orvel {

using namespace vorn;

namespace {

// Lines joined, each followed by CR LF.
std::wstring LinesText(const TStringList& AList) {
    std::wstring text;
    for (int i = 0; i < AList.Count(); ++i) text += AList[i] + L"\r\n";
    return text;
}

}  // namespace

TSupportRequest::TSupportRequest(std::wstring AInternetTestURL) : FInternetTestURL(std::move(AInternetTestURL)) {}

void TSupportRequest::DoProgress(int AProgress, const std::wstring& AMessage, bool& ACancel) {
    if (OnProgress) OnProgress(this, AProgress, AMessage, ACancel);
}

void TSupportRequest::ReportProgress(int AProgress, const std::wstring& AMessage) {
    // The scan cannot be cancelled: what the handler leaves in the flag is not read.
    bool cancel = false;
    DoProgress(AProgress, AMessage, cancel);
}

void TSupportRequest::StartInternetTests() {
    FNextInternetTest = 0;
    for (std::future<bool>& test : FInternetTests) {
        try {
            test = std::async(std::launch::async, [this] { return TestURL(FInternetTestURL); });
        } catch (...) {
            test = std::future<bool>();  // no thread for it: the step tests by itself
        }
    }
}

bool TSupportRequest::TakeInternetTest() {
    std::future<bool>* test = FNextInternetTest < 2 ? &FInternetTests[FNextInternetTest++] : nullptr;
    if (!test || !test->valid()) return TestURL(FInternetTestURL);
    // Bounded by the URL test's time-out; the application's windows answer meanwhile.
    while (test->wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) ui::Application().ProcessMessages();
    return test->get();
}

void TSupportRequest::TestInternetAvailable() {
    try {
        FInternetAvailable = TakeInternetTest();
    } catch (...) {
        FInternetAvailable = false;
    }
}

bool TSupportRequest::CheckInternetAvailable() {
    try {
        TestInternetAvailable();
        return FInternetAvailable;
    } catch (const std::exception&) {
        return false;
    }
}

void TSupportRequest::AddSystemAdapter(const TVornSystemInformationAdapter& AAdapter) {
    AddNetworkAdapter(AAdapter.AdapterName(), AAdapter.IPAddresses(), AAdapter.MACAddress(), AAdapter.DHCP(),
                      AAdapter.DHCPServer(), AAdapter.Gateway());
}

void TSupportRequest::TakeScreenshot() {
    ui::TApplication& application = ui::Application();
    // The application comes back whatever happens to the capture.
    const auto restore = ScopeExit([&]() noexcept {
        try {
            application.Restore();
            application.BringToFront();
            application.ProcessMessages();
        } catch (...) {
            // The window procedures catch what their messages raise; nothing is left to do here.
        }
    });
    // The application's windows leave the screen, and the desktop gets a second to repaint under them.
    application.Minimize();
    ::Sleep(1000);
    FScreenShot = GenerateTempFileName(L"SS", L".bmp", L"");
    // A JPEG file, although its name ends in ".bmp": it goes out under that name.
    const ui::TUniqueHbitmap screen = ui::CaptureScreen();
    ui::SaveBitmapAsJpeg(screen.get(), FScreenShot);
}

bool TSupportRequest::SystemScan() {
    StartInternetTests();
    // A scan that fails leaves no test behind: each ends within its time-out.
    const auto finishTests = ScopeExit([this]() noexcept {
        for (std::future<bool>& test : FInternetTests)
            if (test.valid()) test.wait();
    });
    try {
        TVornSystemInformation information;
        TakeScreenshot();
        ReportProgress(0, L"Quantify the interface...");
        CheckInternetAvailable();
        FContactName = information.NetworkUserName();
        ReportProgress(10, L"Compressing the neural network...");
        SetNetworkHostName(information.NetworkComputerName());
        ReportProgress(20, L"Indexing the primary microchip...");
        SetSessionRDP(IsRemoteDesktopSession());
        SetSessionCitrix(IsCitrixSession());
        SetLocalAdministrator(IsLocalAdministrator());
        SetUACEnabled(IsUACEnabled());
        ReportProgress(30, L"Re-polarize the ventral thorium deflector...");
        SetOperatingSystem(information.OSVersion());
        ReportProgress(40, L"Starting nanowave combustion engine...");
        SetHardwareVendor(information.SystemManufacturer());
        ReportProgress(50, L"Fluctuating singularity, running diagnostic...");
        SetHardwareModel(information.SystemProductName());
        ReportProgress(60, L"Aligning matter stream plasma...");
        SetVideoCardDetails(information.VideoCardDetails());
        ReportProgress(70, L"Overheating singularity, overloading crystal...");
        SetSystemUptime(information.OSUptime());
        ReportProgress(80, L"Charging flux capacitor...");
        SetMemoryTotalPhysical(information.MemoryTotalPhysical());
        ReportProgress(90, L"Being uber-efficient...");
        SetNetworkUsername(information.NetworkUserName());
        SetNetworkDomain(information.NetworkDomain());
        SetNetworkIPAddress(information.NetworkIPAddress());
        SetNetworkIPAddresses(LinesText(information.NetworkIPList()));
        SetNetworkDNSServers(information.NetworkDNSServers());
        ClearNetworkAdapters();
        for (const auto& adapter : information.NetworkAdapters()) AddSystemAdapter(*adapter);
        TestInternetAvailable();
        ReportProgress(100, L"Querying the Whatchamacallit...");
        SetStorageDetails(LinesText(information.DriveList()));
        return true;
    } catch (const std::exception& e) {
        Error(e);
        return false;
    }
}

}  // namespace orvel
