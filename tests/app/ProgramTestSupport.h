// What the tests of the real program share: starting OrvelAssistance.exe and ending only that process, finding its
// window, and reading its child windows (class, text, handle) and the parts its windows draw without windows of
// their own (name, role, place) as another process sees them.
#pragma once

#include <windows.h>

#include <oleacc.h>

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
// screen reader or an automation script asks). Or a windowless part of such a window, as a screen reader sees it
// through oleacc: no class, its accessible name as the text, its child id and role in the window's object.
struct TChildText {
    HWND Handle;  // the window, or for a part the window that draws it
    std::wstring Class, Text;
    LONG ChildId = CHILDID_SELF;
    LONG Role = 0;   // read for parts only
    RECT Screen{};   // the place on the screen
    bool Part() const noexcept { return ChildId != CHILDID_SELF; }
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

// The windowless parts that AWnd's accessible object lists, appended to AOut.
inline void CollectParts(HWND AWnd, std::vector<TChildText>& AOut) {
    IAccessible* object = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(AWnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object))) ||
        !object)
        return;
    long count = 0;
    if (SUCCEEDED(object->get_accChildCount(&count)) && count > 0) {
        std::vector<VARIANT> children(static_cast<size_t>(count));
        long obtained = 0;
        if (FAILED(::AccessibleChildren(object, 0, count, children.data(), &obtained))) obtained = 0;
        for (long i = 0; i < obtained; ++i) {
            VARIANT& child = children[static_cast<size_t>(i)];
            if (child.vt == VT_I4 && child.lVal != CHILDID_SELF) {
                TChildText part{AWnd, L"", L"", child.lVal};
                BSTR name = nullptr;
                if (SUCCEEDED(object->get_accName(child, &name)) && name) part.Text = name;
                ::SysFreeString(name);
                VARIANT role{};
                if (SUCCEEDED(object->get_accRole(child, &role)) && role.vt == VT_I4) part.Role = role.lVal;
                long x = 0, y = 0, w = 0, h = 0;
                if (SUCCEEDED(object->accLocation(&x, &y, &w, &h, child))) part.Screen = RECT{x, y, x + w, y + h};
                AOut.push_back(part);
            }
            ::VariantClear(&child);
        }
    }
    object->Release();
}

// The window's child windows, each followed by the parts it draws.
inline std::vector<TChildText> ChildTexts(HWND AWnd) {
    std::vector<TChildText> windows, children;
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The window's own parts first: the program answers for them once its thread takes messages again, so the
    // child windows listed after that are those of the same moment, not of the window still being built.
    CollectParts(AWnd, children);
    ::EnumChildWindows(AWnd, &CollectChild, reinterpret_cast<LPARAM>(&windows));
    for (TChildText& window : windows) {
        ::GetWindowRect(window.Handle, &window.Screen);
        children.push_back(window);
        CollectParts(window.Handle, children);
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return children;
}

// The first child window of class AClass whose text starts with APrefix, or null.
inline const TChildText* FindChild(const std::vector<TChildText>& AChildren, const std::wstring& AClass,
                            const std::wstring& APrefix) {
    for (const auto& child : AChildren)
        if (!child.Part() && child.Class == AClass && child.Text.starts_with(APrefix)) return &child;
    return nullptr;
}

// The first windowless part whose name is AText (or starts with it, with APrefix), or null.
inline const TChildText* FindPart(const std::vector<TChildText>& AChildren, const std::wstring& AText,
                                  bool APrefix = false) {
    for (const auto& child : AChildren)
        if (child.Part() && (APrefix ? child.Text.starts_with(AText) : child.Text == AText)) return &child;
    return nullptr;
}

inline std::string Narrow(const std::wstring& AText) { return std::string(AText.begin(), AText.end()); }

inline std::string DumpChildren(const std::vector<TChildText>& AChildren) {
    std::string out;
    for (const auto& child : AChildren)
        out += (child.Part() ? "part" : Narrow(child.Class)) + " \"" + Narrow(child.Text) + "\"\n";
    return out;
}

}  // namespace programtest
