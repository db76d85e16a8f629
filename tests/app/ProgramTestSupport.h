// What the tests of the real program share: starting OrvelAssistance.exe and ending only that process, finding its
// window, and reading its child windows (class, text, handle) as another process sees them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "SystemTestSupport.h"

namespace programtest {

// The programs the tests start inherit this: their internet test goes to a closed port of this machine, and so
// does their update check.
inline const bool ProbeRedirected =
    ::SetEnvironmentVariableW(L"ORVEL_INTERNET_PROBE_URL", L"https://127.0.0.1:1/") != 0 &&
    ::SetEnvironmentVariableW(L"ORVEL_UPDATE_URL", L"http://127.0.0.1:1/autoupdate.ini") != 0;

class TStartedProcess {
public:
    explicit TStartedProcess(const std::wstring& AArguments) {
        std::wstring commandLine = L"\"" + vorn::test::HostPath(ORVEL_EXE) + L"\" " + AArguments;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &FInfo)) {
            FError = ::GetLastError();
            FInfo = PROCESS_INFORMATION{};
        } else {
            ::CloseHandle(FInfo.hThread);
        }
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
    // Why the process could not be started: the system's error code and message (empty when it started).
    std::string StartError() const {
        return Started() ? std::string()
                         : "CreateProcess failed with error " + std::to_string(FError) + ": " +
                               vorn::WideToUtf8(vorn::SysErrorMessage(FError));
    }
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
    DWORD FError = 0;
};

// The top-level window of class TfrmAssistance that belongs to process APid.
inline HWND FindAssistanceWindow(DWORD APid) { return vorn::test::FindProcessWindow(L"TfrmAssistance", APid); }

// The number of buttons in a window (the menu's buttons exist once the first activation has run).
inline BOOL CALLBACK CountButton(HWND AChild, LPARAM AData) noexcept {
    wchar_t cls[32] = {};
    ::GetClassNameW(AChild, cls, 32);
    if (::lstrcmpiW(cls, L"Button") == 0) ++*reinterpret_cast<int*>(AData);
    return TRUE;
}

inline int ButtonCount(HWND AWnd) {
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

// A child window of the program's window as another process sees it: its class and its text (WM_GETTEXT, as a
// screen reader or an automation script asks).
struct TChildText {
    HWND Handle;
    std::wstring Class, Text;
};

// A callback of EnumChildWindows: nothing leaves it (an allocation that fails ends the enumeration).
inline BOOL CALLBACK CollectChild(HWND AChild, LPARAM AData) noexcept {
    wchar_t cls[64] = {}, text[512] = {};
    ::GetClassNameW(AChild, cls, 64);
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(AChild, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &length);
    try {
        reinterpret_cast<std::vector<TChildText>*>(AData)->push_back({AChild, cls, text});
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

inline std::vector<TChildText> ChildTexts(HWND AWnd) {
    std::vector<TChildText> children;
    ::EnumChildWindows(AWnd, &CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

// The first child of class AClass whose text starts with APrefix, or null.
inline const TChildText* FindChild(const std::vector<TChildText>& AChildren, const std::wstring& AClass,
                            const std::wstring& APrefix) {
    for (const auto& child : AChildren)
        if (child.Class == AClass && child.Text.starts_with(APrefix)) return &child;
    return nullptr;
}

inline std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

inline std::string DumpChildren(const std::vector<TChildText>& AChildren) {
    std::string out;
    for (const auto& child : AChildren) out += Narrow(child.Class) + " \"" + Narrow(child.Text) + "\"\n";
    return out;
}

}  // namespace programtest
