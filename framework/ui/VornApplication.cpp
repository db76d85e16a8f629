#include "VornApplication.h"

#include <algorithm>
#include <vector>

#include <commctrl.h>

#include "VornKernelHandles.h"
#include "VornSysUtils.h"

namespace vorn::ui {

namespace {
constexpr const wchar_t* ApplicationClass = L"TVornApplication";
}

TApplication& Application() {
    static TApplication app;
    return app;
}

namespace {
// The widget layer's host from the program's start, before anything below it asks.
const bool GHosted = (SetWindowHost(&Application()), true);
}  // namespace

void TApplication::Initialize() {
    if (FHandle) return;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &TApplication::AppWndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = ApplicationClass;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastOSError();
    // A zero-sized window at the centre of the screen: while shown it is the task-bar button, nothing else.
    HWND wnd = ::CreateWindowExW(0, ApplicationClass, FTitle.c_str(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX,
                                 ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    if (!wnd) RaiseLastOSError();
    FHandle.reset(wnd);
}

void TApplication::SetTitle(std::wstring ATitle) {
    FTitle = std::move(ATitle);
    if (FHandle) ::SetWindowTextW(FHandle.get(), FTitle.c_str());
}

LRESULT CALLBACK TApplication::AppWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) noexcept {
    try {
        TApplication& app = Application();
        if (app.FMessageHook) {
            LRESULT result = 0;
            if (app.FMessageHook->HookedMessage(AMsg, AWParam, ALParam, result)) return result;
        }
        switch (AMsg) {
            case WM_ACTIVATE:
            case WM_SETFOCUS:
                // The task-bar button activates this window; the main form takes the activation.
                if ((AMsg == WM_SETFOCUS || LOWORD(AWParam) != WA_INACTIVE) && app.FMainForm &&
                    ::IsWindowVisible(app.FMainForm->Handle()) && !::IsIconic(AWnd)) {
                    ::SetActiveWindow(app.FMainForm->Handle());
                    return 0;
                }
                break;
            case WM_CLOSE:
                if (app.FMainForm) app.FMainForm->Close();
                return 0;
            case WM_SYSCOMMAND:
                if ((AWParam & 0xFFF0) == SC_RESTORE && ::IsIconic(AWnd)) {
                    app.Restore();
                    return 0;
                }
                break;
            default: break;
        }
    } catch (...) {
        Application().HandleException();
        return 0;
    }
    return ::DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

HWND TApplication::HookMessages(IMessageHook* AHook) noexcept {
    try {
        Initialize();
    } catch (...) {
        return nullptr;  // no window: the part makes its own
    }
    if (!AHook || FMessageHook || ::GetWindowThreadProcessId(FHandle.get(), nullptr) != ::GetCurrentThreadId())
        return nullptr;
    FMessageHook = AHook;
    return FHandle.get();
}

void TApplication::UnhookMessages(IMessageHook* AHook) noexcept {
    if (FMessageHook == AHook) FMessageHook = nullptr;
}

int TApplication::Run(bool AShowMainForm) {
    Initialize();
    if (FMainForm && AShowMainForm && !FTerminated) ShowApplication();
    while (!FTerminated) HandleMessage();
    return FExitCode;
}

void TApplication::Terminate(int AExitCode) {
    FExitCode = AExitCode;
    ::PostQuitMessage(AExitCode);
}

bool TApplication::ProcessMessage() {
    MSG msg;
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        FTerminated = true;
        FExitCode = static_cast<int>(msg.wParam);
        return true;
    }
    // Keyboard navigation (Tab, arrows, Space, mnemonics) inside the active form of this application. Only
    // keyboard messages take part in it; asking for the active window costs a call to the window server (about
    // 30 microseconds under Wine), which the many paint and timer messages need not pay.
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        HWND active = ::GetActiveWindow();
        if (active && TWindow::FromHandle(active) &&
            (PressFocusedButton(active, msg) || ::IsDialogMessageW(active, &msg)))
            return true;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    return true;
}

bool TApplication::PressFocusedButton(HWND AActive, const MSG& AMsg) {
    // The dialog manager presses its default button on Enter, and a focused push button only once dialog
    // navigation (Tab) has made it the default: a form has no dialog procedure to do that when its code sets the
    // focus. As in a dialog box, Enter presses the button that has the keyboard (Space it presses by itself).
    if (AMsg.message != WM_KEYDOWN || AMsg.wParam != VK_RETURN) return false;
    HWND focus = ::GetFocus();
    if (!focus || !::IsChild(AActive, focus) || !::IsWindowEnabled(focus)) return false;
    const LRESULT code = ::SendMessageW(focus, WM_GETDLGCODE, 0, 0);
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) return false;
    ::SendMessageW(focus, BM_CLICK, 0, 0);
    return true;
}

void TApplication::ProcessMessages() {
    while (ProcessMessage()) {
    }
}

void TApplication::HandleMessage() {
    if (!ProcessMessage()) {
        Idle();
        if (!FTerminated) ::WaitMessage();
    }
}

void TApplication::Idle() {
    // A copy: a handler may remove handlers.
    auto handlers = FIdleHandlers;
    for (auto& [id, handler] : handlers) {
        try {
            handler();
        } catch (...) {
            HandleException();
        }
    }
}

int TApplication::AddIdleHandler(std::function<void()> AHandler) {
    const int id = FNextIdleId++;
    FIdleHandlers.emplace_back(id, std::move(AHandler));
    return id;
}

void TApplication::RemoveIdleHandler(int AId) noexcept {
    std::erase_if(FIdleHandlers, [AId](const auto& h) { return h.first == AId; });
}

void TApplication::ShowApplication() {
    Initialize();
    if (::IsIconic(FHandle.get())) ::ShowWindow(FHandle.get(), SW_RESTORE);
    // The main form first: it is what the user waits for, and the task-bar button follows within moments. Showing
    // the form runs its activation, which may hide the program again (a start into the notification area): then
    // the button stays away.
    if (FMainForm) {
        FMainForm->Show();
        if (!::IsWindowVisible(FMainForm->Handle())) return;
    }
    ::ShowWindow(FHandle.get(), SW_SHOWNA);
}

void TApplication::HideApplication() {
    if (FMainForm) FMainForm->Hide();
    if (FHandle) ::ShowWindow(FHandle.get(), SW_HIDE);
}

bool TApplication::ApplicationVisible() const noexcept {
    return FMainForm && ::IsWindowVisible(FMainForm->Handle());
}

void TApplication::Minimize() {
    if (!FHandle) return;
    // The forms it owns leave the screen with it. Windows hides owned windows only on its own minimise path (the
    // system menu's), not for ShowWindow, and Wine not even there: they are hidden here, and only the ones on
    // screen, so that restoring shows exactly those again.
    ::ShowOwnedPopups(FHandle.get(), FALSE);
    ::ShowWindow(FHandle.get(), SW_MINIMIZE);
}

void TApplication::Restore() {
    if (FHandle && ::IsIconic(FHandle.get())) {
        ::ShowWindow(FHandle.get(), SW_RESTORE);
        ::ShowOwnedPopups(FHandle.get(), TRUE);
    }
    if (FMainForm && ::IsWindowVisible(FMainForm->Handle())) ::SetActiveWindow(FMainForm->Handle());
}

bool TApplication::Minimized() const noexcept { return FHandle && ::IsIconic(FHandle.get()); }

void TApplication::BringToFront() {
    HWND target = FMainForm && ::IsWindowVisible(FMainForm->Handle()) ? FMainForm->Handle() : FHandle.get();
    if (target) ::SetForegroundWindow(target);
}

void TApplication::HandleException() noexcept {
    try {
        try {
            throw;
        } catch (const EAbort&) {
            // A silent abort ends an operation without a report.
        } catch (const std::exception& e) {
            if (OnException) {
                OnException(e);
            } else {
                const std::wstring text = ExceptionMessage(e);
                HWND owner = FMainForm && ::IsWindowVisible(FMainForm->Handle()) ? FMainForm->Handle() : nullptr;
                ::MessageBoxW(owner, text.c_str(), FTitle.c_str(), MB_OK | MB_ICONERROR);
            }
        } catch (...) {
            const Exception unknown(L"An unknown error occurred.");
            if (OnException) OnException(unknown);
        }
    } catch (...) {
        // The exception handler itself failed: nothing more can be done here.
    }
}

}  // namespace vorn::ui
