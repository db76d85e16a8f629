#include "VornWindow.h"

#include "VornSystemLibraries.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>

#include <versionhelpers.h>

#include "VornAccessible.h"
#include "VornKernelHandles.h"
#include "VornScopeExit.h"
#include "VornSysUtils.h"

namespace vorn::ui {

namespace {

// The objects bound to windows of this process, by handle. Every message that reaches the shared window procedure
// looks its object up here. A window property would say the same, but reading one asks the window server (under
// Wine a round trip of about 40 microseconds, where this takes well under one), and a window takes several
// messages to be made, moved or painted. Windows may live on other threads (a progress dialog), hence the lock.
class TWindowRegistry {
public:
    TWindow* Find(HWND AWnd) noexcept {
        std::lock_guard<std::mutex> guard(FLock);
        const auto it = FWindows.find(AWnd);
        return it == FWindows.end() ? nullptr : it->second;
    }
    // False when there was no memory for the entry.
    bool Bind(HWND AWnd, TWindow* AWindow) noexcept {
        std::lock_guard<std::mutex> guard(FLock);
        try {
            FWindows[AWnd] = AWindow;
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    void Unbind(HWND AWnd) noexcept {
        std::lock_guard<std::mutex> guard(FLock);
        FWindows.erase(AWnd);
    }

private:
    std::mutex FLock;
    std::unordered_map<HWND, TWindow*> FWindows;
};

// Made once and never destroyed: windows may still go while static objects are destroyed at exit.
TWindowRegistry& Windows() {
    static TWindowRegistry* const registry = new TWindowRegistry;
    return *registry;
}

std::set<std::wstring>& RegisteredClasses() {
    static std::set<std::wstring> classes;
    return classes;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// TWindow

TWindow::~TWindow() { DestroyWnd(); }

namespace {
std::atomic<IWindowHost*> GWindowHost{nullptr};
}

void SetWindowHost(IWindowHost* AHost) noexcept { GWindowHost.store(AHost); }

namespace {
std::atomic<long> GLiveGdiObjects{0};
}
long LiveGdiObjects() noexcept { return GLiveGdiObjects.load(); }
void detail::GdiObjectTaken() noexcept { ++GLiveGdiObjects; }
void detail::GdiObjectClosed() noexcept { --GLiveGdiObjects; }
IWindowHost* WindowHost() noexcept { return GWindowHost.load(); }

TWindow* TWindow::FromHandle(HWND AWnd) noexcept {
    return AWnd ? Windows().Find(AWnd) : nullptr;
}

void TWindow::RegisterWindowClass(const wchar_t* AClassName, UINT AStyle, HBRUSH ABackground) {
    if (RegisteredClasses().count(AClassName)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = AStyle;
    wc.lpfnWndProc = &TWindow::StaticWndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    // The system's arrow, looked up once: each lookup asks the system for the cursor size first.
    static const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hCursor = arrow;
    wc.hbrBackground = ABackground;
    wc.lpszClassName = AClassName;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastOSError();
    RegisteredClasses().insert(AClassName);
}

void TWindow::CreateWnd(DWORD AExStyle, const wchar_t* AClassName, const wchar_t* AText, DWORD AStyle, int ALeft,
                        int ATop, int AWidth, int AHeight, HWND AParent, HMENU AMenuOrId) {
    const bool own = RegisteredClasses().count(AClassName) != 0;
    HWND wnd = ::CreateWindowExW(AExStyle, AClassName, AText, AStyle, ALeft, ATop, AWidth, AHeight, AParent, AMenuOrId,
                                 ::GetModuleHandleW(nullptr), own ? this : nullptr);
    if (!wnd) RaiseLastOSError();
    // A child window inherits it; a window owned by one (a dialog box) does not.
    if (!FNoInputMethod && AParent && (AStyle & WS_CHILD))
        if (const TWindow* parent = FromHandle(AParent)) FNoInputMethod = parent->FNoInputMethod;
    if (FNoInputMethod) {
        if (const auto associate = syslib::Imm32Dll().ImmAssociateContextEx) associate(wnd, nullptr, 0);
    }
    if (!own) {
        // A system control: route its messages through this object, keeping its own procedure as the default.
        if (!Attach(wnd)) {
            ::DestroyWindow(wnd);
            throw std::bad_alloc();
        }
        FSystemProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWindow::StaticWndProc)));
    }
}

void TWindow::DisableInputMethod() noexcept {
    FNoInputMethod = true;
    if (!FHandle) return;
    // The window itself, then the windows inside it (the flag means those alone).
    if (const auto associate = syslib::Imm32Dll().ImmAssociateContextEx) {
        associate(FHandle, nullptr, 0);
        associate(FHandle, nullptr, IACE_CHILDREN);
    }
    ::EnumChildWindows(FHandle, &TWindow::DisableChildInputMethod, 0);
}

BOOL CALLBACK TWindow::DisableChildInputMethod(HWND AChild, LPARAM) noexcept {
    if (TWindow* child = FromHandle(AChild)) child->FNoInputMethod = true;
    return TRUE;
}

void TWindow::DestroyWnd() noexcept {
    if (FHandle) ::DestroyWindow(FHandle);  // WM_NCDESTROY detaches
    if (FHandle) Detach();
}

bool TWindow::Attach(HWND AWnd) noexcept {
    if (!Windows().Bind(AWnd, this)) return false;
    FHandle = AWnd;
    return true;
}

void TWindow::Detach() noexcept {
    if (!FHandle) return;
    Windows().Unbind(FHandle);
    if (FSystemProc) ::SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FSystemProc));
    FHandle = nullptr;
}

LRESULT TWindow::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) { return DefaultHandler(AMsg, AWParam, ALParam); }

LRESULT TWindow::DefaultHandler(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    // Without an input context there is nothing for the input method's window to show or hide.
    if (AMsg == WM_IME_SETCONTEXT && FNoInputMethod) return 0;
    if (FSystemProc) return ::CallWindowProcW(FSystemProc, FHandle, AMsg, AWParam, ALParam);
    return ::DefWindowProcW(FHandle, AMsg, AWParam, ALParam);
}

LRESULT CALLBACK TWindow::StaticWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) noexcept {
    TWindow* self = FromHandle(AWnd);
    if (!self && AMsg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(ALParam);
        self = static_cast<TWindow*>(cs->lpCreateParams);
        // Without its object the window cannot be made.
        if (self && !self->Attach(AWnd)) return FALSE;
    }
    if (!self) return ::DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
    return Dispatch(self, AWnd, AMsg, AWParam, ALParam);
}

LRESULT TWindow::Dispatch(TWindow* ASelf, HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) noexcept {
    LRESULT result = 0;
    try {
        result = ASelf->WndProc(AMsg, AWParam, ALParam);
    } catch (...) {
        // Nothing unwinds through the system's message dispatch.
        if (IWindowHost* host = WindowHost()) host->HandleException();
        result = 0;
    }
    if (AMsg == WM_NCDESTROY && FromHandle(AWnd) == ASelf) {
        WNDPROC system = ASelf->FSystemProc;
        ASelf->Detach();
        ASelf->FSystemProc = nullptr;
        if (system) result = ::CallWindowProcW(system, AWnd, AMsg, AWParam, ALParam);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TControl* AParent) : TComponent(AParent), FParent(AParent) {}

TControl::~TControl() {
    // Children go first, last created first, while this window still exists.
    while (!FChildren.empty()) FChildren.pop_back();
    DestroyWnd();
}

void TControl::RemoveControl(TControl& AChild) {
    auto it = std::find_if(FChildren.begin(), FChildren.end(), [&](const auto& c) { return c.get() == &AChild; });
    if (it == FChildren.end()) return;
    std::unique_ptr<TControl> doomed = std::move(*it);
    FChildren.erase(it);
    doomed.reset();
    Realign();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    const bool moved = ALeft != FLeft || ATop != FTop || AWidth != FWidth || AHeight != FHeight;
    // A windowless control's parent draws its old place again without it, and its new one with it.
    if (moved && FWindowless && FVisible) InvalidateWindowless();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (moved && FWindowless) {
        if (FVisible) InvalidateWindowless();
        WindowlessTreeChanged();
    }
    if (moved && Handle()) {
        // While the layout is held back the window moves once, when it is laid out: moving a visible window
        // costs (a few milliseconds each under Wine), and a control being built is often moved several times.
        if (WindowMovesHeld()) {
            FBoundsPending = true;
        } else {
            ApplyBounds();
        }
    }
    if (moved && FParent && FAlign != TAlign::alNone) FParent->Realign();
    if (moved) Realign();
}

void TControl::SetAlign(TAlign AAlign) {
    FAlign = AAlign;
    if (FParent) FParent->Realign();
}

void TControl::SetAlignWithMargins(bool AValue) {
    FAlignWithMargins = AValue;
    if (FParent) FParent->Realign();
}

void TControl::SetMargins(const TMargins& AMargins) {
    FMargins = AMargins;
    if (FParent) FParent->Realign();
}

bool TControl::Visible() const noexcept {
    if (FWindowless) return FVisible;
    return Handle() && (FHiddenWithHost || (::GetWindowLongPtrW(Handle(), GWL_STYLE) & WS_VISIBLE));
}

void TControl::SetVisible(bool AValue) {
    if (FWindowless) {
        if (FVisible == AValue) return;
        FVisible = AValue;
        InvalidateWindowless();
        WindowlessTreeChanged();
        if (FParent) FParent->Realign();
        return;
    }
    if (!Handle()) return;
    // Inside a hidden windowless control a window waits for it to show.
    FHiddenWithHost = AValue && !WindowlessAncestorsShown();
    ::ShowWindow(Handle(), AValue && !FHiddenWithHost ? SW_SHOWNA : SW_HIDE);
    if (FParent) FParent->Realign();
}

bool TControl::CanFocus() const noexcept {
    return Handle() && ::IsWindowVisible(Handle()) && ::IsWindowEnabled(Handle());
}

void TControl::SetFocus() {
    if (Handle()) ::SetFocus(Handle());
}

TFontSpec TControl::Font() const {
    if (FParentFont && FParent) return FParent->Font();
    return FFont;
}

void TControl::SetFont(const TFontSpec& AFont) {
    FParentFont = false;
    FFont = AFont;
    NotifyFontChanged();
}

void TControl::NotifyFontChanged() {
    FontChanged();
    for (auto& child : FChildren)
        if (child->FParentFont) child->NotifyFontChanged();
}

HFONT TControl::FontHandle() const {
    const TFontSpec wanted = Font();
    if (!FFontHandle || !(wanted == FFontHandleSpec) || FFontHandlePPI != FPixelsPerInch) {
        LOGFONTW lf{};
        lf.lfHeight = FontHeightFromPoints(wanted.Size, FPixelsPerInch);
        lf.lfWeight = wanted.Bold ? FW_BOLD : FW_NORMAL;
        lf.lfUnderline = wanted.Underline ? TRUE : FALSE;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = CLEARTYPE_QUALITY;
        lstrcpynW(lf.lfFaceName, wanted.Name.c_str(), LF_FACESIZE);
        FFontHandle.reset(::CreateFontIndirectW(&lf));
        FFontHandleSpec = wanted;
        FFontHandlePPI = FPixelsPerInch;
    }
    return FFontHandle.get();
}

void TControl::FontChanged() {
    if (FWindowless) {
        Invalidate();
    } else if (Handle()) {
        // The control takes the font without redrawing: asked to, it marks itself for drawing again even while it
        // is not on screen (hidden, in a hidden form, under a redraw lock), a call to the window server for each
        // new control. On screen it is marked here, as it would mark itself, background included.
        ::SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
        if (::IsWindowVisible(Handle())) ::InvalidateRect(Handle(), nullptr, TRUE);
    }
}

COLORREF TControl::Color() const {
    if (FParentColor) return FParent ? FParent->Color() : ::GetSysColor(COLOR_BTNFACE);
    return HighContrast() ? ::GetSysColor(COLOR_BTNFACE) : FColor;
}

void TControl::SetColor(COLORREF AColor) {
    FParentColor = false;
    FColor = AColor;
    FBrush.reset();
    Invalidate();
}

HBRUSH TControl::BackgroundBrush() const {
    if (FParentColor && FParent) return FParent->BackgroundBrush();
    if (FParentColor || HighContrast()) return ::GetSysColorBrush(COLOR_BTNFACE);
    if (!FBrush) FBrush.reset(::CreateSolidBrush(FColor));
    return FBrush.get();
}

RECT TControl::AlignRect() const { return RECT{0, 0, FWidth, FHeight}; }

bool TControl::AlignDisabled() const noexcept {
    for (const TControl* c = this; c; c = c->FParent)
        if (c->FAlignDisabled > 0) return true;
    return false;
}

bool TControl::WindowMovesHeld() const noexcept {
    for (const TControl* c = this; c; c = c->FParent)
        if (c->FAlignDisabled > 0 || c->FMovesHeld > 0) return true;
    return false;
}

void TControl::EnableAlign() {
    if (FAlignDisabled > 0 && --FAlignDisabled == 0 && !AlignDisabled()) {
        // The whole layout is worked out first, with the windows held where they are, and then each window moves
        // once, to its final place. Moved as each place is worked out, a window inside a windowless panel would
        // also go to where the panel's first place put it.
        {
            ++FMovesHeld;
            const auto release = ScopeExit([this]() noexcept { --FMovesHeld; });
            RealignTree();
        }
        ApplyPendingBounds();
    }
}

void TControl::ApplyBounds() noexcept {
    FBoundsPending = false;
    const RECT r = PlaceInHost();
    if (Handle()) ::SetWindowPos(Handle(), nullptr, r.left, r.top, FWidth, FHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::RealignTree() {
    // Parents first: a child's size is known once its parent has placed it.
    Realign();
    for (auto& child : FChildren) child->RealignTree();
}

void TControl::ApplyPendingBounds() noexcept {
    if (FBoundsPending) ApplyBounds();
    for (auto& child : FChildren) child->ApplyPendingBounds();
}

void TControl::ScaleForPPI(int APixelsPerInch) {
    if (APixelsPerInch <= 0 || APixelsPerInch == FPixelsPerInch) return;
    TAlignLock layout(*this);
    ScaleTree(APixelsPerInch);
}

void TControl::ScaleTree(int ANew) {
    // Each control from its own resolution: a child added to a scaled parent was scaled when it was added.
    if (FPixelsPerInch != ANew) ChangeScale(ANew, FPixelsPerInch);
    for (auto& child : FChildren) child->ScaleTree(ANew);
}

void TControl::AdoptScale(TControl& AChild) {
    if (AChild.FPixelsPerInch != FPixelsPerInch) AChild.ScaleForPPI(FPixelsPerInch);
}

void TControl::ChangeScale(int ANew, int AOld) {
    const auto scale = [&](int AValue) { return ::MulDiv(AValue, ANew, AOld); };
    FMargins = TMargins{scale(FMargins.Left), scale(FMargins.Top), scale(FMargins.Right), scale(FMargins.Bottom)};
    FPixelsPerInch = ANew;
    // A top-level window keeps its place on the screen; a child's place is in its parent's pixels.
    if (FParent) {
        SetBounds(scale(FLeft), scale(FTop), scale(FWidth), scale(FHeight));
    } else {
        SetBounds(FLeft, FTop, scale(FWidth), scale(FHeight));
    }
    FontChanged();
}

void TControl::Realign() {
    if (FAligning || FChildren.empty() || AlignDisabled()) return;
    FAligning = true;
    RECT r = AlignRect();
    auto layout = [&](TAlign AAlign) {
        std::vector<TControl*> list;
        for (auto& c : FChildren)
            if (c->FAlign == AAlign && c->Visible()) list.push_back(c.get());
        // Controls of one side take their places in creation order, the first outermost.
        for (TControl* c : list) {
            const TMargins m = c->FAlignWithMargins ? c->FMargins : TMargins{0, 0, 0, 0};
            const int w = r.right - r.left, h = r.bottom - r.top;
            switch (AAlign) {
                case TAlign::alTop:
                    c->SetBounds(r.left + m.Left, r.top + m.Top, w - m.Left - m.Right, c->FHeight);
                    r.top += c->FHeight + m.Top + m.Bottom;
                    break;
                case TAlign::alBottom:
                    c->SetBounds(r.left + m.Left, r.bottom - m.Bottom - c->FHeight, w - m.Left - m.Right, c->FHeight);
                    r.bottom -= c->FHeight + m.Top + m.Bottom;
                    break;
                case TAlign::alLeft:
                    c->SetBounds(r.left + m.Left, r.top + m.Top, c->FWidth, h - m.Top - m.Bottom);
                    r.left += c->FWidth + m.Left + m.Right;
                    break;
                case TAlign::alRight:
                    c->SetBounds(r.right - m.Right - c->FWidth, r.top + m.Top, c->FWidth, h - m.Top - m.Bottom);
                    r.right -= c->FWidth + m.Left + m.Right;
                    break;
                case TAlign::alClient:
                    c->SetBounds(r.left + m.Left, r.top + m.Top, w - m.Left - m.Right, h - m.Top - m.Bottom);
                    break;
                case TAlign::alNone: break;
            }
        }
    };
    for (TAlign a : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) layout(a);
    FAligning = false;
}

void TControl::Invalidate() noexcept {
    // A window that is not on screen (hidden, in a hidden form, or under a redraw lock) is drawn in full when it
    // is shown, so there is nothing to mark. The window in the tray refreshes its texts all day: this spares each
    // change a call to the window server.
    if (FWindowless) {
        if (FVisible) InvalidateWindowless();
    } else if (Handle() && ::IsWindowVisible(Handle())) {
        ::InvalidateRect(Handle(), nullptr, FALSE);
    }
}

void TControl::InvalidateWindowless() const noexcept {
    HWND parent = ParentHandle();
    if (!parent || !::IsWindowVisible(parent) || FWidth <= 0 || FHeight <= 0) return;
    const RECT r = PlaceInHost();
    ::InvalidateRect(parent, &r, FALSE);
}

HWND TControl::ParentHandle() const noexcept {
    const TControl* host = FParent;
    while (host && host->FWindowless) host = host->FParent;
    return host ? host->Handle() : nullptr;
}

RECT TControl::PlaceInHost() const noexcept {
    RECT r{FLeft, FTop, FLeft + FWidth, FTop + FHeight};
    for (const TControl* p = FParent; p && p->FWindowless; p = p->FParent) ::OffsetRect(&r, p->FLeft, p->FTop);
    return r;
}

bool TControl::ShownInHost() const noexcept {
    if (!Visible()) return false;
    for (const TControl* p = FParent; p && p->FWindowless; p = p->FParent)
        if (!p->FVisible) return false;
    return true;
}

void TControl::WindowlessTreeChanged() {
    BoundsChanged();
    for (auto& child : FChildren) {
        if (child->FWindowless) {
            child->WindowlessTreeChanged();
        } else {
            child->FollowWindowlessAncestors();
        }
    }
}

bool TControl::WindowlessAncestorsShown() const noexcept {
    for (const TControl* p = FParent; p && p->FWindowless; p = p->FParent)
        if (!p->FVisible) return false;
    return true;
}

void TControl::FollowWindowlessAncestors() {
    if (!Handle()) return;
    if (WindowMovesHeld()) {
        FBoundsPending = true;
    } else {
        ApplyBounds();
    }
    const bool own = Visible();
    const bool shown = own && WindowlessAncestorsShown();
    FHiddenWithHost = own && !shown;
    if (shown != ((::GetWindowLongPtrW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0))
        ::ShowWindow(Handle(), shown ? SW_SHOWNA : SW_HIDE);
}

void TControl::PlaceNewChild(TControl& AChild) {
    if (FWindowless && !AChild.FWindowless) AChild.FollowWindowlessAncestors();
}

void TControl::WindowlessMouseMoved(WPARAM AKeys, LPARAM APosition) {
    for (auto& child : FChildren) {
        if (!child->FWindowless) continue;
        static_cast<TGraphicControl&>(*child).ParentMouseMoved(AKeys, APosition);
        child->WindowlessMouseMoved(AKeys, APosition);
    }
}


bool TControl::HasWindowlessChildren() const noexcept {
    return std::any_of(FChildren.begin(), FChildren.end(), [](const auto& c) { return c->FWindowless; });
}

TControl* TControl::WindowlessMouseTargetAt(POINT AClient, POINT& ALocal) const noexcept {
    TGraphicControl* child = WindowlessChildAt(AClient);
    if (!child) return nullptr;
    const POINT inner{AClient.x - child->FLeft, AClient.y - child->FTop};
    if (TControl* deeper = child->WindowlessMouseTargetAt(inner, ALocal)) return deeper;
    if (!child->OnMouseDown) return nullptr;
    ALocal = inner;
    return child;
}

TGraphicControl* TControl::WindowlessChildAt(POINT AClient) const noexcept {
    // The last made is on top.
    for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it) {
        const TControl& c = **it;
        if (c.FWindowless && c.FVisible && AClient.x >= c.FLeft && AClient.x < c.FLeft + c.FWidth &&
            AClient.y >= c.FTop && AClient.y < c.FTop + c.FHeight)
            return static_cast<TGraphicControl*>(it->get());
    }
    return nullptr;
}

void TControl::PaintWindowlessChildren(HDC ADC, const RECT& AUpdate) {
    HBRUSH own = BackgroundBrush();
    for (auto& child : FChildren) {
        if (!child->FWindowless || !child->FVisible || child->FWidth <= 0 || child->FHeight <= 0) continue;
        const RECT place{child->FLeft, child->FTop, child->FLeft + child->FWidth, child->FTop + child->FHeight};
        RECT meet;
        if (!::IntersectRect(&meet, &place, &AUpdate)) continue;
        // Each child from the same starting state, whatever the one before left in the DC.
        const int saved = ::SaveDC(ADC);
        ::OffsetViewportOrgEx(ADC, place.left, place.top, nullptr);
        const RECT client{0, 0, child->FWidth, child->FHeight};
        ::IntersectClipRect(ADC, 0, 0, client.right, client.bottom);
        if (HBRUSH brush = child->BackgroundBrush(); brush != own) ::FillRect(ADC, &client, brush);
        ::SelectObject(ADC, child->FontHandle());
        ::SetBkMode(ADC, TRANSPARENT);
        ::SetTextColor(ADC, ::GetSysColor(COLOR_BTNTEXT));
        child->Paint(ADC, client);
        // A windowless control that holds others: they are drawn over it, at its coordinates.
        if (child->HasWindowlessChildren()) {
            ::OffsetRect(&meet, -place.left, -place.top);
            child->PaintWindowlessChildren(ADC, meet);
        }
        ::RestoreDC(ADC, saved);
    }
}

LRESULT TControl::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    switch (AMsg) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        {
            const TMouseButton button = AMsg == WM_LBUTTONDOWN   ? TMouseButton::mbLeft
                                        : AMsg == WM_RBUTTONDOWN ? TMouseButton::mbRight
                                                                 : TMouseButton::mbMiddle;
            const POINT at{static_cast<short>(LOWORD(ALParam)), static_cast<short>(HIWORD(ALParam))};
            // A windowless child that handles the mouse (or one inside a windowless child) takes it where it is
            // drawn; one that does not lets it through to this control.
            POINT local = at;
            TControl* target = WindowlessMouseTargetAt(at, local);
            if (!target) {
                target = this;
                local = at;
            }
            if (target->OnMouseDown) target->OnMouseDown(target, button, local.x, local.y);
            break;
        }
        case WM_MOUSEMOVE:
            WindowlessMouseMoved(AWParam, ALParam);
            break;
        case WM_GETOBJECT:
            // The object id arrives as a 32-bit value (sign-extended or not in a 64-bit process). A control with
            // its own role, or with windowless children to show, answers with the system's object extended.
            if (static_cast<DWORD>(ALParam) == static_cast<DWORD>(OBJID_CLIENT)) {
                const LONG role = AccessibleRole();
                if (role != 0 || HasWindowlessChildren())
                    if (const LRESULT object = AccessibleClient(Handle(), AWParam, role)) return object;
            }
            break;
        case WM_COMMAND:
            // Notifications of child controls go back to the control that sent them.
            if (ALParam) {
                if (TWindow* child = FromHandle(reinterpret_cast<HWND>(ALParam)); child && child != this)
                    return ::SendMessageW(child->Handle(), CN_COMMAND, AWParam, ALParam);
            }
            break;
        case WM_NCPAINT: {
            // A control without border or scroll bars has no frame to draw; the system's frame painting still
            // fetches a window DC for it, a third of a millisecond per control under Wine on every full repaint.
            RECT window, client;
            if (::GetWindowRect(Handle(), &window) && ::GetClientRect(Handle(), &client) &&
                window.right - window.left == client.right && window.bottom - window.top == client.bottom)
                return 0;
            break;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            HDC dc = reinterpret_cast<HDC>(AWParam);
            auto* child = dynamic_cast<TControl*>(FromHandle(reinterpret_cast<HWND>(ALParam)));
            const TControl& colourOf = child ? *child : *this;
            ::SetBkColor(dc, colourOf.Color());
            return reinterpret_cast<LRESULT>(colourOf.BackgroundBrush());
        }
        default: break;
    }
    return DefaultHandler(AMsg, AWParam, ALParam);
}

// ---------------------------------------------------------------------------------------------------------------
// TRedrawLock

TRedrawLock::TRedrawLock(TControl& AControl) noexcept {
    // A windowless control is drawn by the window it lives in: that window is held.
    HWND window = AControl.HostHandle();
    // WM_SETREDRAW FALSE takes the visible style away while it holds, so a nested lock, or a control under a
    // hidden parent, finds it not shown and leaves it alone.
    if (window && ::IsWindowVisible(window)) {
        ::SendMessageW(window, WM_SETREDRAW, FALSE, 0);
        FWindow = window;
    }
}

TRedrawLock::~TRedrawLock() {
    if (!FWindow || !::IsWindow(FWindow)) return;
    ::SendMessageW(FWindow, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(FWindow, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// ---------------------------------------------------------------------------------------------------------------
// TCustomControl

namespace {

// The memory bitmap that the paints of one burst share (a window's controls paint one after another): grown to
// the largest of them, and freed when the application is next idle, so that an idle program keeps none. Making a
// DIB section for every paint costs about half a millisecond under Wine, which a full repaint pays once per
// control. Only the application's thread shares it; a paint elsewhere, or one inside another, has its own.
class TSharedPaintBitmap {
public:
    // A memory DC with a bitmap of at least AWidth x AHeight selected, or null when GDI refuses.
    HDC Take(HDC AScreen, int AWidth, int AHeight) {
        if (!FDC || AWidth > FWidth || AHeight > FHeight) {
            // Grown to cover this paint and every earlier one of the burst.
            const int width = std::max(AWidth, FWidth), height = std::max(AHeight, FHeight);
            FreeBitmap();
            TUniqueHdc dc(::CreateCompatibleDC(AScreen));
            TUniqueHbitmap bitmap(CreateBackBuffer(AScreen, width, height));
            if (!dc || !bitmap) return nullptr;
            FOldBitmap = ::SelectObject(dc.get(), bitmap.get());
            FDC = std::move(dc);
            FBitmap = std::move(bitmap);
            FWidth = width;
            FHeight = height;
        }
        // Freed when the application is next idle (the host is there: see OnApplicationThread).
        if (!FIdleId) FIdleId = WindowHost()->AddIdleHandler([this] { Free(); });
        FInUse = true;
        return FDC.get();
    }
    void Give() noexcept { FInUse = false; }
    bool InUse() const noexcept { return FInUse; }

private:
    // Ends the burst: the next one starts small again.
    void Free() noexcept {
        if (FIdleId && WindowHost()) WindowHost()->RemoveIdleHandler(FIdleId);
        FIdleId = 0;
        FreeBitmap();
    }
    void FreeBitmap() noexcept {
        if (FDC) ::SelectObject(FDC.get(), FOldBitmap);
        FDC.reset();
        FBitmap.reset();
        FWidth = FHeight = 0;
    }
    TUniqueHdc FDC;
    TUniqueHbitmap FBitmap;
    HGDIOBJ FOldBitmap = nullptr;
    int FWidth = 0, FHeight = 0;
    int FIdleId = 0;
    bool FInUse = false;
};

// Made once and never destroyed: the application's idle handlers may outlive static objects at exit.
TSharedPaintBitmap& SharedPaintBitmap() {
    static TSharedPaintBitmap* const shared = new TSharedPaintBitmap;
    return *shared;
}

bool OnApplicationThread() noexcept {
    IWindowHost* host = WindowHost();
    HWND application = host ? host->Handle() : nullptr;
    return application && ::GetWindowThreadProcessId(application, nullptr) == ::GetCurrentThreadId();
}

// The memory DC of one paint, with a bitmap at least as large as the area painted selected: the shared one on the
// application's thread, else one of its own.
class TPaintBuffer {
public:
    TPaintBuffer(HDC AScreen, int AWidth, int AHeight);
    ~TPaintBuffer();
    TPaintBuffer(const TPaintBuffer&) = delete;
    TPaintBuffer& operator=(const TPaintBuffer&) = delete;
    HDC DC() const noexcept { return FDC; }

private:
    HDC FDC = nullptr;
    bool FShared = false;
    int FSavedState = 0;
    TUniqueHdc FOwnDC;
    TUniqueHbitmap FOwnBitmap;
    HGDIOBJ FOldBitmap = nullptr;
};

TPaintBuffer::TPaintBuffer(HDC AScreen, int AWidth, int AHeight) {
    if (OnApplicationThread() && !SharedPaintBitmap().InUse()) {
        FDC = SharedPaintBitmap().Take(AScreen, AWidth, AHeight);
        if (FDC) {
            FShared = true;
            // Whatever the last paint left in the shared DC (colours, modes, objects) is undone afterwards.
            FSavedState = ::SaveDC(FDC);
            return;
        }
    }
    FOwnDC.reset(::CreateCompatibleDC(AScreen));
    FOwnBitmap.reset(CreateBackBuffer(AScreen, AWidth, AHeight));
    if (FOwnDC && FOwnBitmap) {
        FOldBitmap = ::SelectObject(FOwnDC.get(), FOwnBitmap.get());
        FDC = FOwnDC.get();
    }
}

TPaintBuffer::~TPaintBuffer() {
    if (FShared) {
        ::RestoreDC(FDC, FSavedState);
        SharedPaintBitmap().Give();
    } else if (FDC) {
        ::SelectObject(FDC, FOldBitmap);
    }
}

}  // namespace

LRESULT TControl::PaintBuffered() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    const auto endPaint = ScopeExit([&]() noexcept { ::EndPaint(Handle(), &ps); });
    RECT client;
    ::GetClientRect(Handle(), &client);
    if (client.right <= 0 || client.bottom <= 0) return 0;
    TPaintBuffer buffer(dc, client.right, client.bottom);
    HDC memDC = buffer.DC();
    if (!memDC) return 0;
    // Only the area to be drawn again is drawn: a label's change repaints the label, not the whole window.
    ::IntersectClipRect(memDC, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
    DrawClientArea(memDC, client, ps.rcPaint);
    ::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
             ps.rcPaint.bottom - ps.rcPaint.top, memDC, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    PaintWaitingChildWindows(memDC, ps.rcPaint);
    return 0;
}

void TControl::DrawClientArea(HDC ADC, const RECT& AClient, const RECT& AUpdate) {
    ::FillRect(ADC, &AClient, BackgroundBrush());
    {
        TSelectObject selectFont(ADC, FontHandle());
        ::SetBkMode(ADC, TRANSPARENT);
        Paint(ADC, AClient);
    }
    PaintWindowlessChildren(ADC, AUpdate);
}

void TControl::CollectWaitingChildWindows(const RECT& AUpdate, std::vector<TWaitingChild>& AOut) {
    for (auto& child : FChildren) {
        if (child->FWindowless) {
            if (child->FVisible) child->CollectWaitingChildWindows(AUpdate, AOut);
            continue;
        }
        HWND wnd = child->Handle();
        if (!wnd || !child->DrawnByHost() || child->FBoundsPending || !::IsWindowVisible(wnd)) continue;
        const RECT place = child->PlaceInHost();
        RECT inside;
        if (place.right <= place.left || place.bottom <= place.top || !::IntersectRect(&inside, &place, &AUpdate) ||
            !::EqualRect(&inside, &place))
            continue;
        // Asked without a rectangle: with one, the system takes a DC of the window to convert it.
        if (::GetUpdateRect(wnd, nullptr, FALSE)) AOut.push_back({child.get(), place});
    }
}

void TControl::PaintWaitingChildWindows(HDC ABuffer, const RECT& AUpdate) {
    std::vector<TWaitingChild> waiting;
    CollectWaitingChildWindows(AUpdate, waiting);
    if (waiting.empty()) return;
    // The paint DC leaves the child windows out; this one has them (the window's client area). Without it, each
    // child draws itself as usual.
    HDC screen = ::GetDCEx(Handle(), nullptr, DCX_CACHE | DCX_CLIPSIBLINGS);
    if (!screen) return;
    const auto release = ScopeExit([&]() noexcept { ::ReleaseDC(Handle(), screen); });
    // Each child draws into a bitmap of its own size at the DC's origin, over this window's drawing of its place:
    // a control clips its drawing to its client rectangle taken as device coordinates, so a moved origin would
    // clip it all away.
    LONG width = 0, height = 0;
    for (const TWaitingChild& child : waiting) {
        width = std::max(width, child.Place.right - child.Place.left);
        height = std::max(height, child.Place.bottom - child.Place.top);
    }
    TUniqueHdc own(::CreateCompatibleDC(screen));
    TUniqueHbitmap bitmap(CreateBackBuffer(screen, width, height));
    if (!own || !bitmap) return;
    HGDIOBJ oldBitmap = ::SelectObject(own.get(), bitmap.get());
    for (const auto& [child, place] : waiting) {
        const int w = place.right - place.left, h = place.bottom - place.top;
        ::BitBlt(own.get(), 0, 0, w, h, ABuffer, place.left, place.top, SRCCOPY);
        const int saved = ::SaveDC(own.get());
        ::IntersectClipRect(own.get(), 0, 0, w, h);
        ::SendMessageW(child->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(own.get()), PRF_CLIENT);
        ::RestoreDC(own.get(), saved);
        ::BitBlt(screen, place.left, place.top, w, h, own.get(), 0, 0, SRCCOPY);
        ::ValidateRect(child->Handle(), nullptr);
    }
    ::SelectObject(own.get(), oldBitmap);
}

void TCustomControl::CreateCustom(const wchar_t* AClassName, DWORD AStyle, DWORD AExStyle) {
    RegisterWindowClass(AClassName);
    CreateWnd(AExStyle, AClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | AStyle, FLeft,
              FTop, FWidth, FHeight, ParentHandle());
}

std::wstring TCustomControl::Text() const {
    if (!Handle()) return {};
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(Handle())) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(Handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}

void TCustomControl::SetText(const std::wstring& AText) {
    if (Handle() && Text() != AText) ::SetWindowTextW(Handle(), AText.c_str());
}

LRESULT TCustomControl::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    switch (AMsg) {
        case WM_ERASEBKGND: return 1;  // WM_PAINT draws everything
        case WM_PAINT: return PaintBuffered();
        case WM_PRINTCLIENT: {
            // The whole client area, as WM_PAINT draws it, into the caller's DC (its state left as it was).
            HDC dc = reinterpret_cast<HDC>(AWParam);
            RECT client;
            ::GetClientRect(Handle(), &client);
            const int saved = ::SaveDC(dc);
            DrawClientArea(dc, client, client);
            ::RestoreDC(dc, saved);
            return 0;
        }
        case WM_SIZE: {
            Realign();
            Invalidate();
            return 0;
        }
        default: break;
    }
    return TControl::WndProc(AMsg, AWParam, ALParam);
}

// ---------------------------------------------------------------------------------------------------------------
// TGraphicControl

TGraphicControl::TGraphicControl(TControl* AParent) : TControl(AParent) { FWindowless = true; }

TGraphicControl::~TGraphicControl() {
    // The parent draws its place again without it.
    InvalidateWindowless();
}

namespace {

// The parts of a window's accessible object: the windowless controls it draws, through the windowless ones that
// only group others, in drawing order.
void CollectParts(const TControl& AControl, std::vector<const TGraphicControl*>& AOut) {
    for (int i = 0; i < AControl.ControlCount(); ++i) {
        const TControl& child = AControl.Controls(i);
        if (!child.Windowless()) continue;
        const auto& graphic = static_cast<const TGraphicControl&>(child);
        if (graphic.AccessiblePart()) AOut.push_back(&graphic);
        CollectParts(child, AOut);
    }
}

std::vector<const TGraphicControl*> PartsOf(HWND AWnd) {
    std::vector<const TGraphicControl*> parts;
    if (const auto* control = dynamic_cast<const TControl*>(TWindow::FromHandle(AWnd))) CollectParts(*control, parts);
    return parts;
}

}  // namespace

void TGraphicControl::SetText(const std::wstring& AText) {
    if (FText == AText) return;
    FText = AText;
    Invalidate();
    // A screen reader that follows the control reads it again; nobody listens to a window not on screen.
    HWND window = ParentHandle();
    if (!window || !::IsWindowVisible(window) || !AccessiblePart()) return;
    const std::vector<const TGraphicControl*> parts = PartsOf(window);
    const auto it = std::find(parts.begin(), parts.end(), this);
    if (it != parts.end())
        ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT,
                         AccessiblePartId(window, static_cast<int>(it - parts.begin())));
}

std::vector<TAccessiblePart> AccessibleParts(HWND AWnd) {
    std::vector<TAccessiblePart> parts;
    for (const TGraphicControl* part : PartsOf(AWnd))
        parts.push_back(TAccessiblePart{part->Text(), part->AccessibleDescription(), part->AccessibleRole(),
                                        part->PlaceInHost(), part->ShownInHost()});
    return parts;
}

namespace {

// The high-contrast setting as last read: -1 until the first paint asks. Painting asks for it for every control,
// so it is read from the system once and again only when the system announces a change (RefreshHighContrast).
std::atomic<int> GHighContrast{-1};

bool ReadHighContrast() noexcept {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

}  // namespace

bool HighContrast() noexcept {
    int value = GHighContrast.load(std::memory_order_relaxed);
    if (value < 0) {
        value = ReadHighContrast() ? 1 : 0;
        GHighContrast.store(value, std::memory_order_relaxed);
    }
    return value != 0;
}

void RefreshHighContrast() noexcept { GHighContrast.store(ReadHighContrast() ? 1 : 0, std::memory_order_relaxed); }

void FillSolid(HDC ADC, const RECT& ARect, COLORREF AColor) {
    const COLORREF old = ::SetBkColor(ADC, AColor);
    ::ExtTextOutW(ADC, 0, 0, ETO_OPAQUE, &ARect, nullptr, 0, nullptr);
    ::SetBkColor(ADC, old);
}

HBITMAP CreateBackBuffer(HDC ADC, int AWidth, int AHeight, void** ABits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = AWidth;
    info.bmiHeader.biHeight = -AHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(ADC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (ABits) *ABits = bits;
    return bitmap;
}

int FontHeightFromPoints(int APoints, int APixelsPerInch) { return -::MulDiv(APoints, APixelsPerInch, 72); }

int SystemPixelsPerInch() noexcept {
    TWindowDC dc(nullptr);
    const int ppi = dc.get() ? ::GetDeviceCaps(dc.get(), LOGPIXELSY) : 0;
    return ppi > 0 ? ppi : DefaultPixelsPerInch;
}

namespace {

constexpr int MonitorEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

}  // namespace

int WindowPixelsPerInch(HWND AWnd) noexcept {
    // user32 is loaded in every process with windows; shcore only where user32 lacks the call.
    const auto getDpiForWindow = syslib::User32Dll().GetDpiForWindow;
    if (getDpiForWindow) {
        if (const UINT dpi = AWnd ? getDpiForWindow(AWnd) : 0; dpi > 0) return static_cast<int>(dpi);
        return SystemPixelsPerInch();
    }
    static const auto getDpiForMonitor =
        ::IsWindows8Point1OrGreater() ? syslib::ShcoreDll().GetDpiForMonitor : nullptr;
    if (getDpiForMonitor && AWnd) {
        UINT x = 0, y = 0;
        if (SUCCEEDED(getDpiForMonitor(::MonitorFromWindow(AWnd, MONITOR_DEFAULTTONEAREST), MonitorEffectiveDpi, &x,
                                       &y)) &&
            y > 0)
            return static_cast<int>(y);
    }
    return SystemPixelsPerInch();
}

}  // namespace vorn::ui
