// RAII owners for Win32 handles: one small movable, non-copyable template and one alias per handle kind.
// Windows-only header (the ui module is built for Windows only).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <utility>

namespace vorn::ui {

// Owns one handle of the kind that ATraits describes: ATraits::type, ATraits::Invalid() and ATraits::Close(h)
// (noexcept). The handle is closed when the owner is destroyed or reset; moving hands it over.
template <typename ATraits>
class TUniqueHandle {
public:
    using pointer = typename ATraits::type;

    TUniqueHandle() noexcept : FHandle(ATraits::Invalid()) {}
    explicit TUniqueHandle(pointer AHandle) noexcept : FHandle(AHandle) {}
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    TUniqueHandle(TUniqueHandle&& AOther) noexcept : FHandle(AOther.release()) {}
    TUniqueHandle& operator=(TUniqueHandle&& AOther) noexcept {
        if (this != &AOther) reset(AOther.release());
        return *this;
    }
    ~TUniqueHandle() { reset(); }

    pointer get() const noexcept { return FHandle; }
    explicit operator bool() const noexcept { return FHandle != ATraits::Invalid(); }

    // Gives the handle up without closing it.
    pointer release() noexcept { return std::exchange(FHandle, ATraits::Invalid()); }

    // Closes the owned handle (if any) and takes AHandle.
    void reset(pointer AHandle = ATraits::Invalid()) noexcept {
        pointer old = std::exchange(FHandle, AHandle);
        if (old != ATraits::Invalid()) ATraits::Close(old);
    }

private:
    pointer FHandle;
};

namespace detail {

// Traits of a handle kind whose "none" value is null; the closer is a plain call (never the address of an
// imported function, which is not a constant expression in every toolchain).
#define VORN_NULL_HANDLE_TRAITS(AName, AType, ACloseCall)                 \
    struct AName {                                                        \
        using type = AType;                                               \
        static constexpr type Invalid() noexcept { return nullptr; }      \
        static void Close(type AHandle) noexcept { ACloseCall(AHandle); } \
    };

VORN_NULL_HANDLE_TRAITS(THwndTraits, HWND, ::DestroyWindow)
VORN_NULL_HANDLE_TRAITS(THmenuTraits, HMENU, ::DestroyMenu)
VORN_NULL_HANDLE_TRAITS(THiconTraits, HICON, ::DestroyIcon)
VORN_NULL_HANDLE_TRAITS(THfontTraits, HFONT, ::DeleteObject)
VORN_NULL_HANDLE_TRAITS(THbitmapTraits, HBITMAP, ::DeleteObject)
VORN_NULL_HANDLE_TRAITS(THbrushTraits, HBRUSH, ::DeleteObject)
VORN_NULL_HANDLE_TRAITS(THpenTraits, HPEN, ::DeleteObject)
VORN_NULL_HANDLE_TRAITS(THrgnTraits, HRGN, ::DeleteObject)
VORN_NULL_HANDLE_TRAITS(THdcTraits, HDC, ::DeleteDC)
VORN_NULL_HANDLE_TRAITS(THimagelistTraits, HIMAGELIST, ::ImageList_Destroy)
VORN_NULL_HANDLE_TRAITS(TKernelHandleTraits, HANDLE, ::CloseHandle)
#undef VORN_NULL_HANDLE_TRAITS

struct TFileHandleTraits {
    using type = HANDLE;
    static type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(type AHandle) noexcept { ::CloseHandle(AHandle); }
};

}  // namespace detail

using TUniqueHwnd = TUniqueHandle<detail::THwndTraits>;
using TUniqueHmenu = TUniqueHandle<detail::THmenuTraits>;
using TUniqueHicon = TUniqueHandle<detail::THiconTraits>;
using TUniqueHfont = TUniqueHandle<detail::THfontTraits>;
using TUniqueHbitmap = TUniqueHandle<detail::THbitmapTraits>;
using TUniqueHbrush = TUniqueHandle<detail::THbrushTraits>;
using TUniqueHpen = TUniqueHandle<detail::THpenTraits>;
using TUniqueHrgn = TUniqueHandle<detail::THrgnTraits>;
// A device context made with CreateCompatibleDC or CreateDCW.
using TUniqueHdc = TUniqueHandle<detail::THdcTraits>;
using TUniqueHimagelist = TUniqueHandle<detail::THimagelistTraits>;
// Kernel objects whose "none" value is null (mutex, event, thread, process).
using TUniqueKernelHandle = TUniqueHandle<detail::TKernelHandleTraits>;
// Files and other kernel objects whose "none" value is INVALID_HANDLE_VALUE.
using TUniqueFileHandle = TUniqueHandle<detail::TFileHandleTraits>;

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
