// RAII owners of the window and GDI handles that the widget layer uses, and two scoped helpers for device contexts.
// Windows-only header (the ui module is built for Windows only).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "VornKernelHandles.h"

namespace vorn::ui {

// The framework's handle owner and its kernel-object kinds, and the window and GDI kinds of this module.
using vorn::TUniqueFileHandle;
using vorn::TUniqueHandle;
using vorn::TUniqueKernelHandle;

// How many GDI objects (fonts, bitmaps, brushes, pens, regions, memory DCs, image lists) the framework's owners hold
// now: the count that GetGuiResources gives on Windows, kept here as well, since Wine does not give it (a long-life
// benchmark watches it for leaks).
long LiveGdiObjects() noexcept;

namespace detail {

void GdiObjectTaken() noexcept;
void GdiObjectClosed() noexcept;

// Traits of a GDI kind: counted while an owner holds one.
#define VORN_GDI_HANDLE_TRAITS(AName, AType, ACloseCall)                          \
    struct AName {                                                                \
        using type = AType;                                                       \
        static constexpr type Empty() noexcept { return nullptr; }                \
        static constexpr bool IsEmpty(type AHandle) noexcept { return !AHandle; } \
        static void Close(type AHandle) noexcept {                                \
            ACloseCall(AHandle);                                                  \
            GdiObjectClosed();                                                    \
        }                                                                         \
        static void Taken(type) noexcept { GdiObjectTaken(); }                    \
        static void Released(type) noexcept { GdiObjectClosed(); }                \
    };

VORN_NULL_HANDLE_TRAITS(THwndTraits, HWND, ::DestroyWindow)
VORN_NULL_HANDLE_TRAITS(THmenuTraits, HMENU, ::DestroyMenu)
VORN_GDI_HANDLE_TRAITS(THfontTraits, HFONT, ::DeleteObject)
VORN_GDI_HANDLE_TRAITS(THbitmapTraits, HBITMAP, ::DeleteObject)
VORN_GDI_HANDLE_TRAITS(THbrushTraits, HBRUSH, ::DeleteObject)
VORN_GDI_HANDLE_TRAITS(THpenTraits, HPEN, ::DeleteObject)
VORN_GDI_HANDLE_TRAITS(THrgnTraits, HRGN, ::DeleteObject)
VORN_GDI_HANDLE_TRAITS(THdcTraits, HDC, ::DeleteDC)
VORN_GDI_HANDLE_TRAITS(THimagelistTraits, HIMAGELIST, ::ImageList_Destroy)

}  // namespace detail

using TUniqueHwnd = TUniqueHandle<detail::THwndTraits>;
using TUniqueHmenu = TUniqueHandle<detail::THmenuTraits>;
using vorn::TUniqueHicon;
using TUniqueHfont = TUniqueHandle<detail::THfontTraits>;
using TUniqueHbitmap = TUniqueHandle<detail::THbitmapTraits>;
using TUniqueHbrush = TUniqueHandle<detail::THbrushTraits>;
using TUniqueHpen = TUniqueHandle<detail::THpenTraits>;
using TUniqueHrgn = TUniqueHandle<detail::THrgnTraits>;
// A device context made with CreateCompatibleDC or CreateDCW.
using TUniqueHdc = TUniqueHandle<detail::THdcTraits>;
using TUniqueHimagelist = TUniqueHandle<detail::THimagelistTraits>;

// A window's device context from GetDC, released to its window.
class TWindowDC {
public:
    explicit TWindowDC(HWND AWnd) noexcept : FWnd(AWnd), FDC(::GetDC(AWnd)) {}
    TWindowDC(const TWindowDC&) = delete;
    TWindowDC& operator=(const TWindowDC&) = delete;
    ~TWindowDC() {
        if (FDC) ::ReleaseDC(FWnd, FDC);
    }
    HDC get() const noexcept { return FDC; }

private:
    HWND FWnd;
    HDC FDC;
};

// Selects a GDI object into a device context and puts the previous one back when it goes out of scope.
class TSelectObject {
public:
    TSelectObject(HDC ADC, HGDIOBJ AObject) noexcept : FDC(ADC), FOld(::SelectObject(ADC, AObject)) {}
    TSelectObject(const TSelectObject&) = delete;
    TSelectObject& operator=(const TSelectObject&) = delete;
    ~TSelectObject() {
        if (FOld && FOld != HGDI_ERROR) ::SelectObject(FDC, FOld);
    }

private:
    HDC FDC;
    HGDIOBJ FOld;
};

}  // namespace vorn::ui
