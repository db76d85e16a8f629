#include "VornApplication.h"

#include <algorithm>
#include <vector>

#include <commctrl.h>

#include "VornActions.h"
#include "VornCallback.h"
#include "VornScopeExit.h"
#include "VornSystemLibraries.h"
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
    ::ShowWindow(FHandle.get(), SW_SHOWNA);
    if (FMainForm) FMainForm->Show();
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

// ---------------------------------------------------------------------------------------------------------------
// TForm

TForm::TForm(const wchar_t* AClassName, const std::wstring& ACaption, int AClientWidth, int AClientHeight,
             DWORD AStyle, DWORD AExStyle)
    : TControl(nullptr) {
    Application().Initialize();
    RegisterWindowClass(AClassName, CS_DBLCLKS);
    RECT r{0, 0, AClientWidth, AClientHeight};
    ::AdjustWindowRectEx(&r, AStyle, FALSE, AExStyle);
    FWidth = r.right - r.left;
    FHeight = r.bottom - r.top;
    CreateWnd(AExStyle, AClassName, ACaption.c_str(), AStyle, 0, 0, FWidth, FHeight, Application().Handle());
    ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
    if (!Application().MainForm()) Application().SetMainForm(this);
}

TForm::~TForm() {
    if (Application().MainForm() == this) Application().SetMainForm(nullptr);
}

std::wstring TForm::Caption() const {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(Handle())) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(Handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}

void TForm::SetCaption(const std::wstring& ACaption) { ::SetWindowTextW(Handle(), ACaption.c_str()); }

int TForm::ClientWidth() const {
    RECT r;
    ::GetClientRect(Handle(), &r);
    return r.right;
}

int TForm::ClientHeight() const {
    RECT r;
    ::GetClientRect(Handle(), &r);
    return r.bottom;
}

namespace {

// Sent by Windows 10 1703 and later before WM_DPICHANGED (the headers declare it only for that version).
constexpr UINT WmGetDpiScaledSize = 0x02E4;

// The window rectangle around a client rectangle, with the frame and caption of the style at APixelsPerInch
// (AdjustWindowRectExForDpi where the system has it; before Windows 10 1607 the system's frame metrics).
void AdjustWindowRectForPPI(RECT& ARect, DWORD AStyle, DWORD AExStyle, int APixelsPerInch) {
    const auto adjustForDpi = syslib::User32Dll().AdjustWindowRectExForDpi;
    if (adjustForDpi && adjustForDpi(&ARect, AStyle, FALSE, AExStyle, static_cast<UINT>(APixelsPerInch))) return;
    ::AdjustWindowRectEx(&ARect, AStyle, FALSE, AExStyle);
}

}  // namespace

void TForm::ScaleForCurrentDpi() { ScaleForPPI(WindowPixelsPerInch(Handle())); }

void TForm::AddScaledImageList(TImageList& AImages) {
    FScaledImageLists.push_back(&AImages);
    AImages.SetPixelsPerInch(PixelsPerInch());
}

SIZE TForm::WindowSizeForPPI(int APixelsPerInch) const {
    RECT client{};
    ::GetClientRect(Handle(), &client);
    RECT r{0, 0, ::MulDiv(client.right, APixelsPerInch, PixelsPerInch()),
           ::MulDiv(client.bottom, APixelsPerInch, PixelsPerInch())};
    AdjustWindowRectForPPI(r, static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_STYLE)),
                           static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE)), APixelsPerInch);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT TForm::AlignRect() const {
    // The frame and caption at the form's resolution, from its own size: the same whether or not the window has
    // taken that size yet.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectForPPI(frame, static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_STYLE)),
                           static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE)), PixelsPerInch());
    return RECT{0, 0, std::max(0L, FWidth - (frame.right - frame.left)),
                std::max(0L, FHeight - (frame.bottom - frame.top))};
}

void TForm::ChangeScale(int ANew, int AOld) {
    // The images first: the buttons copy theirs when they are scaled.
    for (TImageList* images : FScaledImageLists) images->SetPixelsPerInch(ANew);
    // The client area scales; the frame and caption are the system's at the new resolution.
    const SIZE size = WindowSizeForPPI(ANew);
    TControl::ChangeScale(ANew, AOld);
    SetBounds(FLeft, FTop, size.cx, size.cy);
}

void TForm::Show() {
    ::ShowWindow(Handle(), SW_SHOW);
    Realign();
}

void TForm::Hide() { ::ShowWindow(Handle(), SW_HIDE); }

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close() {
    if (!CloseQuery()) return;
    if (FModal) {
        if (ModalResult == mrNone) ModalResult = mrCancel;
        return;
    }
    if (Application().MainForm() == this) {
        Hide();
        Application().Terminate();
    } else {
        Hide();
    }
}

namespace {

// The windows that a modal form disables while it runs.
struct TDisabledWindows {
    HWND Self;
    std::vector<HWND> Windows;
    TCallbackError Error;
};

BOOL CALLBACK DisableThreadWindow(HWND AWnd, LPARAM AParam) noexcept {
    auto* d = reinterpret_cast<TDisabledWindows*>(AParam);
    try {
        if (AWnd != d->Self && ::IsWindowVisible(AWnd) && ::IsWindowEnabled(AWnd)) {
            d->Windows.push_back(AWnd);
            ::EnableWindow(AWnd, FALSE);
        }
    } catch (...) {
        d->Error.Catch();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int TForm::ShowModal() {
    // The thread's other enabled windows wait for this one, as with a system dialog.
    TDisabledWindows disabled{Handle(), {}, {}};
    const auto restore = ScopeExit([&]() noexcept {
        for (HWND w : disabled.Windows)
            if (::IsWindow(w)) ::EnableWindow(w, TRUE);
        FModal = false;
        Hide();
    });
    ::EnumThreadWindows(::GetCurrentThreadId(), DisableThreadWindow, reinterpret_cast<LPARAM>(&disabled));
    // Windows disabled before a failure are enabled again by the guard.
    disabled.Error.RaiseIfAny();
    ModalResult = mrNone;
    FModal = true;
    Show();
    BringToFront();
    while (ModalResult == mrNone) {
        if (Application().Terminated()) {
            ModalResult = mrCancel;
            break;
        }
        Application().HandleMessage();
    }
    return ModalResult;
}

void TForm::BringToFront() {
    ::SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(Handle());
}

LRESULT TForm::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    switch (AMsg) {
        case WM_ERASEBKGND: {
            RECT r;
            ::GetClientRect(Handle(), &r);
            ::FillRect(reinterpret_cast<HDC>(AWParam), &r, BackgroundBrush());
            return 1;
        }
        case WM_CLOSE: Close(); return 0;
        case WmGetDpiScaledSize: {
            // The size this form will take at the new resolution, so that the system's suggestion matches it.
            *reinterpret_cast<SIZE*>(ALParam) = WindowSizeForPPI(static_cast<int>(AWParam));
            return TRUE;
        }
        case WM_DPICHANGED: {
            // Moved to a monitor of another resolution, or that monitor's scale changed: the layout follows, and
            // the window goes where the system suggests (so that it stays under the mouse while dragged).
            const int old = PixelsPerInch();
            const int dpi = HIWORD(AWParam);
            const RECT suggested = *reinterpret_cast<const RECT*>(ALParam);
            ScaleForPPI(dpi);
            ::SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, Width(), Height(),
                           SWP_NOZORDER | SWP_NOACTIVATE);
            ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            if (OnDpiChanged && old != dpi) OnDpiChanged(this, old, dpi);
            return 0;
        }
        case WM_SIZE: Realign(); return 0;
        case WM_SYSCOLORCHANGE:
        case WM_SETTINGCHANGE:
            // High contrast turned on or off, or other system colours: the painted controls draw again.
            RefreshHighContrast();
            ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            break;
        case WM_MOVE: {
            RECT r;
            ::GetWindowRect(Handle(), &r);
            FLeft = r.left;
            FTop = r.top;
            return 0;
        }
        case WM_SYSCOMMAND:
            if ((AWParam & 0xFFF0) == SC_MINIMIZE) {
                Application().Minimize();
                return 0;
            }
            break;
        case WM_ACTIVATE:
            if (LOWORD(AWParam) == WA_INACTIVE) {
                HWND focus = ::GetFocus();
                if (focus && ::IsChild(Handle(), focus)) FLastFocus = focus;
            } else {
                DefaultHandler(AMsg, AWParam, ALParam);
                // Keyboard focus returns to the control that had it, or goes to the first tab stop.
                if (FLastFocus && ::IsWindow(FLastFocus) && ::IsChild(Handle(), FLastFocus)) {
                    ::SetFocus(FLastFocus);
                } else if (HWND first = ::GetNextDlgTabItem(Handle(), nullptr, FALSE)) {
                    ::SetFocus(first);
                }
                if (OnActivate) OnActivate(this);
                return 0;
            }
            break;
        default: break;
    }
    return TControl::WndProc(AMsg, AWParam, ALParam);
}

}  // namespace vorn::ui
