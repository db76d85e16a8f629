#include "VornTimer.h"

namespace vorn::ui {

namespace {
constexpr UINT_PTR TimerId = 1;
}

TTimer::TTimerWindow::TTimerWindow(TTimer& AOwner) : FOwner(AOwner) {}

void TTimer::TTimerWindow::Create() {
    RegisterWindowClass(L"TVornTimerWindow", 0);
    CreateWnd(0, L"TVornTimerWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE);
}

LRESULT TTimer::TTimerWindow::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    if (AMsg == WM_TIMER && AWParam == TimerId) {
        if (FOwner.FEnabled && FOwner.OnTimer) FOwner.OnTimer(&FOwner);
        return 0;
    }
    return TWindow::WndProc(AMsg, AWParam, ALParam);
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FWindow(*this) { FWindow.Create(); }

TTimer::~TTimer() {
    if (FWindow.Handle()) ::KillTimer(FWindow.Handle(), TimerId);
}

void TTimer::SetInterval(unsigned AMilliseconds) {
    FInterval = AMilliseconds;
    Apply();
}

void TTimer::SetEnabled(bool AValue) {
    FEnabled = AValue;
    Apply();
}

void TTimer::Apply() {
    ::KillTimer(FWindow.Handle(), TimerId);
    if (FEnabled && FInterval > 0) ::SetTimer(FWindow.Handle(), TimerId, FInterval, nullptr);
}

}  // namespace vorn::ui
