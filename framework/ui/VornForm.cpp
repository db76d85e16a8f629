#include "VornForm.h"

#include <algorithm>
#include <vector>

#include "VornActions.h"
#include "VornCallback.h"
#include "VornScopeExit.h"
#include "VornSystemLibraries.h"

namespace vorn::ui {

TForm::TForm(const wchar_t* AClassName, const std::wstring& ACaption, int AClientWidth, int AClientHeight,
             DWORD AStyle, DWORD AExStyle, TFormPosition APosition)
    : TControl(nullptr) {
    IWindowHost* host = WindowHost();
    RegisterWindowClass(AClassName, CS_DBLCLKS);
    RECT r{0, 0, AClientWidth, AClientHeight};
    ::AdjustWindowRectEx(&r, AStyle, FALSE, AExStyle);
    FWidth = r.right - r.left;
    FHeight = r.bottom - r.top;
    if (APosition == TFormPosition::poScreenCenter) {
        FLeft = std::max(0, ::GetSystemMetrics(SM_CXSCREEN) / 2 - FWidth / 2);
        FTop = std::max(0, ::GetSystemMetrics(SM_CYSCREEN) / 2 - FHeight / 2);
    }
    CreateWnd(AExStyle, AClassName, ACaption.c_str(), AStyle, FLeft, FTop, FWidth, FHeight,
              host ? host->OwnerWindow() : nullptr);
    ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
    if (host && !host->MainForm()) host->SetMainForm(this);
}

TForm::~TForm() {
    if (IWindowHost* host = WindowHost(); host && host->MainForm() == this) host->SetMainForm(nullptr);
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
    if (IWindowHost* host = WindowHost(); host && host->MainForm() == this) {
        Hide();
        host->Terminate();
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
    IWindowHost* host = WindowHost();
    while (ModalResult == mrNone) {
        if (!host || host->Terminated()) {
            ModalResult = mrCancel;
            break;
        }
        host->HandleMessage();
    }
    return ModalResult;
}

void TForm::BringToFront() {
    ::SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(Handle());
}

LRESULT TForm::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    switch (AMsg) {
        case WM_PAINT:
            // Controls without windows of their own are drawn with the background, in one step.
            if (HasWindowlessChildren()) return PaintBuffered();
            break;
        case WM_ERASEBKGND: {
            if (HasWindowlessChildren()) return 1;  // WM_PAINT draws the background with them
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
                if (IWindowHost* host = WindowHost()) host->Minimize();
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
