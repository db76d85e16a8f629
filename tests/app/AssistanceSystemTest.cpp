// TfrmAssistance with its real status source and the real shell, under Wine: the status panel against this
// machine's system information and a test service named "tvnserver", the link actions through the handlers
// registered for http and https, and the command prompt started in the user's profile folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <memory>
#include <string>
#include <vector>

#include "LogRecorder.h"
#include "AssistanceStatus.h"
#include "SystemTestSupport.h"
#include "UiTestSupport.h"
#include "VornNTServiceControl.h"
#include "VornSystemInformation.h"
#include "frmAssistance.h"

using namespace vorn;
using namespace vorn::ui;

using namespace orvel;
using vorn::test::HostPath;
using vorn::test::TRecorderLog;
using vorn::test::TScopedRegistryValue;
using vorn::test::TTestService;
using vorn::test::WaitUntil;
using vorn::ui::test::Pump;

namespace {

// Nothing listens there: the internet test fails at once and no traffic leaves the machine.
constexpr const wchar_t* ClosedProbe = L"https://127.0.0.1:1/";

struct AssistanceOnThisMachine : ::testing::Test {
    void SetUp() override {
        Application().Initialize();
        Application().SetTitle(L"Brixom Assistance");
        Services.CreateStatus = [] { return std::make_unique<TAssistanceStatus>(ClosedProbe); };
    }
    void StartUp() {
        Form = std::make_unique<TfrmAssistance>(Services, TDeploymentValues{L"help@orvel.example", L"555 0100",
                                                                            L"https://www.orvel.example/",
                                                                            L"go.orvel.example", ClosedProbe,
                                                                            L"http://127.0.0.1:1/autoupdate.ini", L""});
        Form->SetCommandLine({});
        Application().ShowApplication();
        ::SendMessageW(Form->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
        Pump();
    }
    void TearDown() override {
        Form.reset();
        Pump();
    }
    TAssistanceServices Services;
    orvel::testing::TLogRecorder Log;  // the window logs through the core's routines
    std::vector<std::wstring>& Logged = Log.Exceptions;
    std::unique_ptr<TfrmAssistance> Form;
};

}  // namespace

// The panel shows the system information's values unchanged: the IP address in the label, the computer name as
// its hint, the four memo lines; Wine's session is the console, so the session line has nothing after the colon.
// The indicator follows the "tvnserver" service; a missing service is simply unlit, and nothing is logged.
TEST_F(AssistanceOnThisMachine, StatusPanelShowsThisMachine) {
    vorn::TVornSystemInformation information;
    const std::wstring uptimeBefore = information.OSUptime();
    StartUp();
    const std::wstring uptimeAfter = information.OSUptime();

    EXPECT_EQ(Form->lblIPAddress->Caption(), L"IP Address: " + information.NetworkIPAddress());
    EXPECT_NE(information.NetworkIPAddress(), L"");
    EXPECT_EQ(Form->lblIPAddress->Hint(), information.NetworkComputerName());
    const std::vector<std::wstring> lines = Form->memoSystemInformation->Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], information.NetworkDomain() + L"\\" + information.NetworkUserName());
    EXPECT_EQ(lines[1], information.OSVersion());
    EXPECT_TRUE(lines[2] == uptimeBefore || lines[2] == uptimeAfter) << vorn::WideToUtf8(lines[2]);
    EXPECT_EQ(lines[3], L"Local (Remote IP: )");
    EXPECT_FALSE(Form->ledInternetStatus->Status());  // the probe's address does not answer

    std::wstring hint = L"Brixom Assistance\r\n";
    const vorn::TStringList& ips = information.NetworkIPList();
    for (int i = 0; i < ips.Count(); ++i) hint += ips[i] + L"\r\n";
    EXPECT_EQ(Form->TrayIcon->Hint(), hint);

    EXPECT_FALSE(Form->ledVNCServer->Status());  // no such service yet
    {
        TTestService vnc(L"tvnserver", HostPath(ORVEL_TEST_SERVICE_EXE));
        vorn::TVornNTServiceControl control;
        control.SetServiceName(L"tvnserver");
        Form->RefreshVNCServerStatus();
        EXPECT_FALSE(Form->ledVNCServer->Status());  // installed, stopped
        ASSERT_TRUE(control.Start());
        Form->RefreshVNCServerStatus();
        EXPECT_TRUE(Form->ledVNCServer->Status());
        ASSERT_TRUE(control.Stop());
        Form->RefreshVNCServerStatus();
        EXPECT_FALSE(Form->ledVNCServer->Status());
        ASSERT_TRUE(control.Start());
        Form->RefreshVNCServerStatus();
        EXPECT_TRUE(Form->ledVNCServer->Status());
    }  // stopped and deleted
    Form->RefreshVNCServerStatus();  // deleted again
    EXPECT_FALSE(Form->ledVNCServer->Status());
    EXPECT_TRUE(Logged.empty()) << vorn::WideToUtf8(Logged.front());
}


// A prepared refresh's service query answers the next query of its service, once, with the state the service
// had; one prepared for another service is dropped, and the service asked is asked itself.
TEST(AssistanceStatusOnThisMachine, PreparedRefreshAnswersTheNextQueryOfItsServiceOnce) {
    TAssistanceStatus status(ClosedProbe);
    TTestService vnc(L"tvnserver", HostPath(ORVEL_TEST_SERVICE_EXE));
    vorn::TVornNTServiceControl control;
    control.SetServiceName(L"tvnserver");
    ASSERT_TRUE(control.Start());

    status.PrepareRefresh(L"tvnserver");
    EXPECT_TRUE(status.IsServiceRunning(L"tvnserver"));
    status.PrepareRefresh(L"no such service");
    EXPECT_TRUE(status.IsServiceRunning(L"tvnserver"));
    EXPECT_FALSE(status.IsServiceRunning(L"no such service"));

    status.PrepareRefresh(L"tvnserver");
    EXPECT_TRUE(status.IsServiceRunning(L"tvnserver"));
    ASSERT_TRUE(control.Stop());
    EXPECT_FALSE(status.IsServiceRunning(L"tvnserver")) << "the prepared answer served its one query";
    status.PrepareRefresh(L"tvnserver");
    EXPECT_FALSE(status.IsServiceRunning(L"tvnserver"));
}

// The link actions hand their addresses to the shell: the handlers of the http and https schemes (pointed at the
// recorder for this test; Wine reads them from HKLM) receive them exactly.
TEST_F(AssistanceOnThisMachine, LinkActionsOpenTheirAddressesWithTheShell) {
    const std::wstring recorder = L"\"" + HostPath(ORVEL_TEST_RECORDER_EXE) + L"\" \"%1\"";
    TScopedRegistryValue http(HKEY_LOCAL_MACHINE, L"Software\\Classes\\http\\shell\\open\\command", L"");
    TScopedRegistryValue https(HKEY_LOCAL_MACHINE, L"Software\\Classes\\https\\shell\\open\\command", L"");
    http.SetString(recorder);
    https.SetString(recorder);
    StartUp();
    const struct {
        TAction* Action;
        const wchar_t* Address;
    } cases[] = {
        {Form->ActionWebsite, L"https://www.orvel.example/"},
        {Form->ActionBrixomTeamviewer, L"http://go.orvel.example/tv"},
        {Form->ActionBrixomAnyDesk, L"http://go.orvel.example/anydesk"},
    };
    for (const auto& c : cases) {
        TRecorderLog log;
        Form->ShowAssistance();
        c.Action->Execute();
        const std::wstring record = log.WaitForLines(1);
        EXPECT_EQ(record.substr(0, record.find(L"] dir=")), std::wstring(L"args=[") + c.Address)
            << vorn::WideToUtf8(record);
        EXPECT_FALSE(Form->IsAssistanceVisible());
    }
}

namespace {

// The working folder of another process, read from its process parameters.
std::wstring ProcessCurrentFolder(HANDLE AProcess) {
    PROCESS_BASIC_INFORMATION basic{};
    if (::NtQueryInformationProcess(AProcess, ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0)
        return {};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS* remoteParameters = nullptr;
    if (!::ReadProcessMemory(AProcess, basic.PebBaseAddress, &peb, sizeof(peb), nullptr)) return {};
    remoteParameters = peb.ProcessParameters;
    // CurrentDirectory (a path and a handle) follows the console fields, which winternl.h leaves unnamed.
    struct TParametersHead {
        ULONG MaximumLength, Length, Flags, DebugFlags;
        HANDLE ConsoleHandle;
        ULONG ConsoleFlags;
        HANDLE StdInput, StdOutput, StdError;
        UNICODE_STRING CurrentDirectory;
    } head{};
    if (!::ReadProcessMemory(AProcess, remoteParameters, &head, sizeof(head), nullptr)) return {};
    std::wstring folder(head.CurrentDirectory.Length / sizeof(wchar_t), L'\0');
    if (!::ReadProcessMemory(AProcess, head.CurrentDirectory.Buffer, folder.data(), head.CurrentDirectory.Length,
                             nullptr))
        return {};
    return folder;
}

// The ids of the running processes of that program name that this process started.
std::vector<DWORD> ChildProcesses(const wchar_t* AExeName) {
    std::vector<DWORD> ids;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == ::GetCurrentProcessId() && ::lstrcmpiW(entry.szExeFile, AExeName) == 0)
            ids.push_back(entry.th32ProcessID);
    ::CloseHandle(snapshot);
    return ids;
}

}  // namespace

// The command prompt is the system's cmd.exe, started by the shell in the user's profile folder. The test ends
// the prompt it made by its process id.
TEST_F(AssistanceOnThisMachine, CommandPromptOpensInTheProfileFolder) {
    wchar_t profile[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile)));
    ASSERT_TRUE(ChildProcesses(L"cmd.exe").empty());
    StartUp();
    Form->ActionCommandPrompt->Execute();
    std::vector<DWORD> prompts;
    ASSERT_TRUE(WaitUntil([&] { return !(prompts = ChildProcesses(L"cmd.exe")).empty(); }));
    ASSERT_EQ(prompts.size(), 1u);
    HANDLE prompt = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE,
                                  FALSE, prompts[0]);
    ASSERT_NE(prompt, nullptr);
    std::wstring folder;
    WaitUntil([&] { return !(folder = ProcessCurrentFolder(prompt)).empty(); });
    ::TerminateProcess(prompt, 0);
    ::WaitForSingleObject(prompt, 10000);
    ::CloseHandle(prompt);
    // The process keeps the folder with a trailing backslash.
    if (!folder.empty() && folder.back() == L'\\' && folder.size() > 3) folder.pop_back();
    EXPECT_EQ(vorn::UpperCase(folder), vorn::UpperCase(profile));
    EXPECT_FALSE(Form->IsAssistanceVisible());
}
