#include "VornTrayIcon.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <utility>

namespace vorn::ui {

UINT TTrayIcon::TaskbarCreatedMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

void TTrayIcon::TTrayWindow::Create() {
    RegisterWindowClass(L"TVornTrayIconWindow", 0);
    // A hidden top-level window, not a message-only one: "TaskbarCreated" is broadcast to top-level windows only.
    CreateWnd(WS_EX_TOOLWINDOW, L"TVornTrayIconWindow", L"", WS_POPUP, 0, 0, 0, 0, nullptr);
}

LRESULT TTrayIcon::TTrayWindow::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    LRESULT result = 0;
    if (FOwner.HookedMessage(AMsg, AWParam, ALParam, result)) return result;
    return TWindow::WndProc(AMsg, AWParam, ALParam);
}

bool TTrayIcon::HookedMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam, LRESULT& AResult) {
    AResult = 0;
    if (AMsg == CallbackMessage) {
        // Version 4: the event in the low word of lParam, the anchor point in wParam.
        switch (LOWORD(ALParam)) {
            case WM_LBUTTONDBLCLK:
                if (OnDblClick) OnDblClick(this, TMouseButton::mbLeft);
                break;
            case WM_RBUTTONDBLCLK:
                if (OnDblClick) OnDblClick(this, TMouseButton::mbRight);
                break;
            case NIN_KEYSELECT:
                // Enter or Space on the icon (the keyboard reaches the tray with Win+B): what a double click does.
                if (OnDblClick) OnDblClick(this, TMouseButton::mbLeft);
                break;
            case WM_CONTEXTMENU:  // also Shift+F10 or the menu key on the icon
                ShowPopup(GET_X_LPARAM(AWParam), GET_Y_LPARAM(AWParam));
                break;
            default: break;
        }
        return true;
    }
    if (AMsg == TaskbarCreatedMessage() && AMsg != 0) {
        // Explorer started again: the new task bar knows nothing of the icon.
        FShown = false;
        if (FActive) Add();
        return true;
    }
    return false;
}

TTrayIcon::TTrayIcon(TComponent* AOwner) : TComponent(AOwner), FWindow(*this) {
    TaskbarCreatedMessage();
    IWindowHost* host = WindowHost();
    FHostWindow = host ? host->HookMessages(this) : nullptr;
    if (!FHostWindow) FWindow.Create();
    // An elevated process still hears Explorer's message (the filter matters from Windows Vista on).
    ::ChangeWindowMessageFilterEx(Handle(), TaskbarCreatedMessage(), MSGFLT_ALLOW, nullptr);
}

TTrayIcon::~TTrayIcon() {
    Remove();
    if (FHostWindow) {
        if (IWindowHost* host = WindowHost()) host->UnhookMessages(this);
    }
}

NOTIFYICONDATAW TTrayIcon::Data(UINT AFlags) const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = Handle();
    nid.uID = IconId;
    nid.uFlags = AFlags;
    nid.uCallbackMessage = CallbackMessage;
    nid.hIcon = FIcon.get();
    const size_t n = std::min(FHint.size(), std::size(nid.szTip) - 1);
    std::copy_n(FHint.c_str(), n, nid.szTip);
    nid.szTip[n] = L'\0';
    return nid;
}

void TTrayIcon::Add() {
    NOTIFYICONDATAW nid = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    FShown = ::Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
    if (FShown) {
        nid.uVersion = NOTIFYICON_VERSION_4;
        ::Shell_NotifyIconW(NIM_SETVERSION, &nid);
    }
}

void TTrayIcon::Modify() {
    if (!FActive) return;
    if (!FShown) {
        Add();
        return;
    }
    NOTIFYICONDATAW nid = Data(NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    FShown = ::Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

void TTrayIcon::Remove() noexcept {
    if (!FShown) return;
    NOTIFYICONDATAW nid = Data(0);
    ::Shell_NotifyIconW(NIM_DELETE, &nid);
    FShown = false;
}

void TTrayIcon::SetIcon(HICON AIcon) { TakeIcon(TUniqueHicon(AIcon ? ::CopyIcon(AIcon) : nullptr)); }

void TTrayIcon::TakeIcon(TUniqueHicon AIcon) {
    FIcon = std::move(AIcon);
    Modify();
}

void TTrayIcon::SetHint(std::wstring AHint) {
    if (FHint == AHint) return;
    FHint = std::move(AHint);
    Modify();
}

void TTrayIcon::SetActive(bool AValue) {
    if (FActive == AValue) return;
    FActive = AValue;
    if (FActive) {
        Add();
    } else {
        Remove();
    }
}

void TTrayIcon::ShowPopup(int AX, int AY) {
    if (PopupMenu) PopupMenu->Popup(AX, AY, Handle());
}

}  // namespace vorn::ui
