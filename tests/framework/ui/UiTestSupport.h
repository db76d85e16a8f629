// Helpers of the widget-layer tests: message pumping without the application's loop.
#pragma once

#include <windows.h>

#include <oleacc.h>

#include <functional>
#include <string>
#include <vector>

#include "VornWindow.h"

namespace vorn::ui::test {

// Where a control is on the screen, windowed or not.
inline RECT ScreenRect(const TControl& AControl) {
    RECT r{};
    if (!AControl.Windowless()) {
        ::GetWindowRect(AControl.Handle(), &r);
        return r;
    }
    r = AControl.PlaceInHost();
    ::MapWindowPoints(AControl.HostHandle(), nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A control's window rectangle in its parent's client coordinates (a windowless control's place there).
inline RECT BoundsIn(const TControl& AControl) {
    if (AControl.Windowless())
        return RECT{AControl.Left(), AControl.Top(), AControl.Left() + AControl.Width(),
                    AControl.Top() + AControl.Height()};
    RECT r;
    ::GetWindowRect(AControl.Handle(), &r);
    ::MapWindowPoints(nullptr, ::GetParent(AControl.Handle()), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// What a screen reader reads as the control's name: its window text, or for a windowless control the name of the
// part of its parent's accessible object that lies where the control is drawn ("<none>" when there is none).
inline std::wstring AccessibleText(const TControl& AControl) {
    if (!AControl.Windowless()) {
        wchar_t buffer[256] = {};
        ::SendMessageW(AControl.Handle(), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    HWND parent = AControl.HostHandle();
    IAccessible* object = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(parent, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object))) ||
        !object)
        return L"<none>";
    std::wstring found = L"<none>";
    long count = 0;
    object->get_accChildCount(&count);
    std::vector<VARIANT> children(static_cast<size_t>(count > 0 ? count : 0));
    long obtained = 0;
    if (count > 0) ::AccessibleChildren(object, 0, count, children.data(), &obtained);
    const RECT place = AControl.PlaceInHost();
    POINT origin{place.left, place.top};
    ::ClientToScreen(parent, &origin);
    for (long i = 0; i < obtained; ++i) {
        VARIANT& child = children[static_cast<size_t>(i)];
        long x = 0, y = 0, w = 0, h = 0;
        if (child.vt == VT_I4 && object->accLocation(&x, &y, &w, &h, child) == S_OK && x == origin.x &&
            y == origin.y && w == AControl.Width() && h == AControl.Height()) {
            BSTR name = nullptr;
            if (SUCCEEDED(object->get_accName(child, &name))) found = name ? name : L"";
            ::SysFreeString(name);
        }
        ::VariantClear(&child);
    }
    object->Release();
    return found;
}

// Whether part of the control is marked for drawing (for a windowless control: its place in the parent's window).
inline bool DrawPending(const TControl& AControl) {
    if (!AControl.Windowless()) {
        RECT update{};
        return ::GetUpdateRect(AControl.Handle(), &update, FALSE) != FALSE;
    }
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    const RECT place = AControl.PlaceInHost();
    const bool pending =
        ::GetUpdateRgn(AControl.HostHandle(), region, FALSE) > NULLREGION && ::RectInRegion(region, &place);
    ::DeleteObject(region);
    return pending;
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
