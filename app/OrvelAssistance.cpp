// Orvel Assistance: the program's entry. One assistant per logon session: a second start asks the running one to
// show its window and ends. Otherwise the assistance window is made and the message loop runs until it closes.
// "/HIDE" starts it in the tray; "/EXIT" ends the running one instead (before an installation over it).
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "VornLog.h"
#include "VornSync.h"
#include "AssistanceStatus.h"
#include "VornSysUtils.h"
#include "VornSystemLibraries.h"
#include "frmAssistance.h"

using namespace vorn;
using namespace vorn::ui;

using namespace orvel;

namespace {

// No "Global\" or "Local\" prefix: the name lives in the logon session's namespace, so every session (console,
// remote desktop, Citrix) can run its own assistant.
constexpr const wchar_t* InstanceMutexName = L"{62FCF6D9-09CD-43AD-ACFA-1683978E71FE}";
constexpr const wchar_t* ApplicationTitle = L"Brixom Assistance";

// The running instance's window is asked to show itself and brought to the front.
void ActivateFirstInstance() {
    HWND window = ::FindWindowW(L"TfrmAssistance", nullptr);
    if (!window) return;  // it has not made its window yet
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    // This process was started by the user and may hand the foreground on.
    ::AllowSetForegroundWindow(pid);
    if (!::IsWindowVisible(window)) ::PostMessageW(window, WM_USER, 1, 0);
    ::SetForegroundWindow(window);
}

bool HasArgument(const std::vector<std::wstring>& AArguments, const wchar_t* AName) {
    for (const auto& a : AArguments)
        if (SameText(a, AName)) return true;
    return false;
}

// A hidden start (at logon, or by the package once it has installed a new version) may meet the instance that
// started that installer while it is still on its way out: it waits a while for that process to end (this
// process's handle then keeps the instance mutex), and answers whether it did.
bool WaitForEndingInstance(const std::vector<std::wstring>& AArguments) {
    if (!HasArgument(AArguments, L"/HIDE")) return false;
    HWND window = ::FindWindowW(L"TfrmAssistance", nullptr);
    DWORD pid = 0;
    if (!window || !::GetWindowThreadProcessId(window, &pid)) return false;
    vorn::ui::TUniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    return process && ::WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
}


// "/EXIT": the running assistant of this logon session is asked to end (WM_USER 3, as its Exit does) and waited
// for, up to 30 s, so that an administrator can close it before installing over it. Answers the exit code: 0 when
// none runs any more, 1 when one is still there.
int EndRunningInstance() {
    HWND window = ::FindWindowW(L"TfrmAssistance", nullptr);
    if (!window) return 0;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    vorn::ui::TUniqueKernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    ::PostMessageW(window, WM_USER, 3, 0);
    if (!process) return ::IsWindow(window) ? 1 : 0;
    return ::WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0 ? 0 : 1;
}

void DisableGhosting() {
    if (const auto disable = vorn::syslib::User32Dll().DisableProcessWindowsGhosting) disable();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) noexcept {
    try {
        // The process-wide log: UDP datagrams to the collector on this machine; no file, debugger or event log.
        // A second start logs too, and finalises its own log on the way out.
        vorn::StartLog(L"Orvel Assistance", vorn::logDebug, /*remote*/ true, /*file*/ false, /*debugger*/ false,
                       /*event log*/ false, L"", L"localhost", 9559);

        const std::vector<std::wstring> arguments = TfrmAssistance::ProcessArguments();
        if (HasArgument(arguments, L"/EXIT")) return EndRunningInstance();

        // Held until the process ends; the system releases it then.
        vorn::ui::TUniqueKernelHandle instanceMutex(::CreateMutexW(nullptr, FALSE, InstanceMutexName));
        const DWORD created = ::GetLastError();
        if (instanceMutex && created == ERROR_ALREADY_EXISTS && !WaitForEndingInstance(arguments)) {
            ActivateFirstInstance();
            return 0;
        }

        vorn::SetMainThread();
        // The title first: the application's window is made with it (set afterwards, it is one more change of the
        // window's text).
        Application().SetTitle(ApplicationTitle);
        Application().Initialize();
        DisableGhosting();
        TAssistanceServices services;
        services.CreateStatus = [] { return std::make_unique<TAssistanceStatus>(TDeploymentValues::InternetTestOverride()); };
        auto form = std::make_unique<TfrmAssistance>(std::move(services));
        frmAssistance = form.get();
        const int exitCode = Application().Run();
        vorn::ShutdownSynchronize();
        frmAssistance = nullptr;
        form.reset();
        // The window has told the updater to end; its thread frees itself. The process is torn down only once
        // that thread is gone (a check in progress stops within moments), not while it is still on its way out.
        vorn::WaitForSelfEndingThreads(std::chrono::seconds(5));
        return exitCode;
    } catch (const std::exception& e) {
        try {
            ::MessageBoxW(nullptr, vorn::ExceptionMessage(e).c_str(), ApplicationTitle, MB_OK | MB_ICONERROR);
        } catch (...) {
        }
        return 1;
    } catch (...) {
        return 1;
    }
}
