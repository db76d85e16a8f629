// Helpers of the widget-layer tests: message pumping without the application's loop.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "VornWindow.h"

namespace vorn::ui::test {

// A control's window rectangle in its parent's client coordinates.
inline RECT BoundsIn(const TControl& AControl) {
    RECT r;
    ::GetWindowRect(AControl.Handle(), &r);
    ::MapWindowPoints(nullptr, ::GetParent(AControl.Handle()), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Dispatches every waiting message. Answers whether a WM_QUIT was among them (it is taken off the queue).
inline bool Pump() {
    bool quit = false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return quit;
}

// Pumps messages until ADone answers true or AMaxMs milliseconds have passed; answers ADone's last answer.
// A bound on waiting, not a measurement: the tests never assert on time.
inline bool PumpUntil(const std::function<bool()>& ADone, DWORD AMaxMs = 30000) {
    const ULONGLONG end = ::GetTickCount64() + AMaxMs;
    while (!ADone()) {
        if (::GetTickCount64() > end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    return true;
}

// A system menu written out as text: one line per item, submenus indented, "(default)" and "(grayed)" marks.
inline std::wstring Describe(HMENU AMenu, const std::wstring& AIndent = L"") {
    std::wstring out;
    const int count = ::GetMenuItemCount(AMenu);
    const UINT def = ::GetMenuDefaultItem(AMenu, FALSE, 0);
    for (int i = 0; i < count; ++i) {
        wchar_t text[128] = {};
        MENUITEMINFOW mii{};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_ID | MIIM_STRING;
        mii.dwTypeData = text;
        mii.cch = 128;
        ::GetMenuItemInfoW(AMenu, static_cast<UINT>(i), TRUE, &mii);
        if (mii.fType & MFT_SEPARATOR) {
            out += AIndent + L"-\n";
            continue;
        }
        out += AIndent + text;
        if (!mii.hSubMenu && mii.wID == def) out += L" (default)";
        if (mii.fState & MFS_GRAYED) out += L" (grayed)";
        out += L"\n";
        if (mii.hSubMenu) out += Describe(mii.hSubMenu, AIndent + L"  ");
    }
    return out;
}

}  // namespace vorn::ui::test
