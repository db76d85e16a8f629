// Starts the real program twice: the second start asks the first to show itself and ends with exit code 0;
// WM_USER with wParam 3 ends the first.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// The build's path of the program, as Wine sees it (the host's / is drive Z:).
std::wstring ProgramPath() {
    const std::string unix = ORVEL_EXE;
    std::wstring path = L"Z:";
    for (char c : unix) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

class TStartedProcess {
public:
    explicit TStartedProcess(const std::wstring& AArguments) {
        std::wstring commandLine = L"\"" + ProgramPath() + L"\" " + AArguments;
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
HWND FindAssistanceWindow(DWORD APid) {
    HWND wnd = nullptr;
    while ((wnd = ::FindWindowExW(nullptr, wnd, L"TfrmAssistance", nullptr)) != nullptr) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(wnd, &pid);
        if (pid == APid) return wnd;
    }
    return nullptr;
}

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
