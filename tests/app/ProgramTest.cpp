// The real program started as a user would: a second start asks the first to show itself and ends with exit
// code 0; WM_USER with wParam 3 ends the first; what it logs arrives as datagrams at the collector on port 9559.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "SystemTestSupport.h"

namespace {

// The programs started here inherit this: their internet test goes to a closed port of this machine.
const bool kProbeRedirected = ::SetEnvironmentVariableW(L"ORVEL_INTERNET_PROBE_URL", L"https://127.0.0.1:1/") != 0 &&
                              ::SetEnvironmentVariableW(L"ORVEL_UPDATE_URL", L"http://127.0.0.1:1/autoupdate.ini") != 0;

class TStartedProcess {
public:
    explicit TStartedProcess(const std::wstring& AArguments) {
        std::wstring commandLine = L"\"" + vorn::test::HostPath(ORVEL_EXE) + L"\" " + AArguments;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &FInfo))
            FInfo = PROCESS_INFORMATION{};
        else
            ::CloseHandle(FInfo.hThread);
    }
    TStartedProcess(const TStartedProcess&) = delete;
    TStartedProcess& operator=(const TStartedProcess&) = delete;
    ~TStartedProcess() {
        if (!FInfo.hProcess) return;
        // Only the process this test started, and only if it is still running.
        if (::WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(FInfo.hProcess, 99);
        ::CloseHandle(FInfo.hProcess);
    }
    bool Started() const { return FInfo.hProcess != nullptr; }
    DWORD Id() const { return FInfo.dwProcessId; }
    HANDLE Handle() const { return FInfo.hProcess; }
    // Waits (bounded) for the process to end; answers its exit code, or STILL_ACTIVE.
    DWORD WaitExit(DWORD AMaxMs = 60000) const {
        ::WaitForSingleObject(FInfo.hProcess, AMaxMs);
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(FInfo.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION FInfo{};
};

// The top-level window of class TfrmAssistance that belongs to process APid.
HWND FindAssistanceWindow(DWORD APid) { return vorn::test::FindProcessWindow(L"TfrmAssistance", APid); }

// The number of buttons in a window (the menu's buttons exist once the first activation has run).
BOOL CALLBACK CountButton(HWND AChild, LPARAM AData) {
    wchar_t cls[32] = {};
    ::GetClassNameW(AChild, cls, 32);
    if (::lstrcmpiW(cls, L"Button") == 0) ++*reinterpret_cast<int*>(AData);
    return TRUE;
}

int ButtonCount(HWND AWnd) {
    int count = 0;
    ::EnumChildWindows(AWnd, &CountButton, reinterpret_cast<LPARAM>(&count));
    return count;
}

// Waits (bounded) until ACondition holds; answers whether it did.
template <typename F>
bool WaitFor(F ACondition, DWORD AMaxMs = 60000) {
    const ULONGLONG end = ::GetTickCount64() + AMaxMs;
    while (!ACondition()) {
        if (::GetTickCount64() > end) return false;
        ::Sleep(50);
    }
    return true;
}

}  // namespace

TEST(SingleInstance, SecondStartShowsTheFirstAndEnds) {
    ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
    TStartedProcess first(L"/hide");
    ASSERT_TRUE(first.Started());
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindAssistanceWindow(first.Id())) != nullptr; }));
    // The first activation builds the menu (X and five buttons) and hides the window (the switch in lower case).
    ASSERT_TRUE(WaitFor([&] { return ButtonCount(window) == 6 && !::IsWindowVisible(window); }));
    ::WaitForInputIdle(first.Handle(), 30000);

    {
        TStartedProcess second(L"");
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(second.WaitExit(), 0u);
    }
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(window) != FALSE; }));
    RECT r{};
    ::GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_EQ(r.left, ::GetSystemMetrics(SM_CXSCREEN) / 2 - 400);  // shown centred
    EXPECT_EQ(r.top, ::GetSystemMetrics(SM_CYSCREEN) / 2 - 240);

    // A start while the window is visible also ends at once, and the window stays.
    {
        TStartedProcess third(L"");
        EXPECT_EQ(third.WaitExit(), 0u);
    }
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_EQ(FindAssistanceWindow(first.Id()), window);

    // Close hides, it does not end the program.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindowVisible(window); }));
    EXPECT_EQ(first.WaitExit(0), static_cast<DWORD>(STILL_ACTIVE));

    ::PostMessageW(window, WM_USER, 3, 0);
    EXPECT_EQ(first.WaitExit(), 0u);
    EXPECT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr);
}

namespace {

// Receives at the collector until a datagram whose text field is AText has arrived (bounded); answers its fields,
// or nothing. Every datagram received is kept in AReceived.
std::vector<std::string> WaitForText(logtest::UdpCollector& ACollector, std::vector<std::vector<std::string>>& AReceived,
                                     const std::string& AText, DWORD AMaxMs = 60000) {
    const ULONGLONG end = ::GetTickCount64() + AMaxMs;
    for (;;) {
        for (const auto& fields : AReceived)
            if (fields.size() == 7 && fields[6] == AText) return fields;
        if (::GetTickCount64() > end) return {};
        const std::string datagram = ACollector.Receive(200);
        if (datagram != "<timeout>" && datagram != "<error>") AReceived.push_back(logtest::DatagramFields(datagram));
    }
}

std::string Dump(const std::vector<std::vector<std::string>>& AReceived) {
    std::string out;
    for (const auto& fields : AReceived) {
        for (const auto& f : fields) out += f + "|";
        out += "\n";
    }
    return out;
}

}  // namespace

// The settings line comes first, from the main thread, then the window's steps as they happen, until the end.
TEST(ProgramLog, SettingsLineAndStepsReachTheCollector) {
    ASSERT_EQ(::FindWindowW(L"TfrmAssistance", nullptr), nullptr) << "an assistant is already running";
    logtest::UdpCollector collector(9559);  // throws when the port is taken
    std::vector<std::vector<std::string>> received;
    TStartedProcess first(L"/Hide");
    ASSERT_TRUE(first.Started());

    const auto settings = WaitForText(
        collector, received,
        "ApplicationName: Orvel Assistance, LogLevel: Debug, OutputToRemoteLog: True, OutputToLogFile: False, "
        "OutputToDebugger: False, OutputToEventLog: False, Filename: , Hostname: localhost, Port: 9559");
    ASSERT_EQ(settings.size(), 7u) << Dump(received);
    EXPECT_EQ(settings[0], "Orvel Assistance");
    EXPECT_EQ(settings[4], "TVornLog");
    EXPECT_EQ(settings[5], "INFORMATION");
    const std::string mainThread = settings[2];

    const struct {
        const char* Text;
        std::function<void(HWND)> Then;
    } steps[] = {
        {"Started", nullptr},
        {"Hidden by the command line: /Hide", [](HWND W) { ::PostMessageW(W, WM_USER, 1, 0); }},
        {"Message WM_USER 1 received", [](HWND W) { ::PostMessageW(W, WM_USER, 3, 0); }},
        {"Message WM_USER 3 received", nullptr},
        {"Exiting", nullptr},
    };
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindAssistanceWindow(first.Id())) != nullptr; }));
    for (const auto& step : steps) {
        const auto fields = WaitForText(collector, received, step.Text);
        ASSERT_EQ(fields.size(), 7u) << step.Text << "\n" << Dump(received);
        EXPECT_EQ(fields[2], mainThread) << step.Text;
        EXPECT_EQ(fields[4], "TfrmAssistance") << step.Text;
        EXPECT_EQ(fields[5], "INFORMATION") << step.Text;
        if (step.Then) step.Then(window);
    }
    EXPECT_EQ(first.WaitExit(), 0u);
}
