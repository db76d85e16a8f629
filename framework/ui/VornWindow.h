// The window base of the widget layer: one static window procedure, bound to its object at WM_NCCREATE (or when a
// system control is subclassed), forwards every message to the object's virtual WndProc. No exception ever leaves
// that procedure: whatever a handler throws goes to the application's exception handler.
//
// On top of it, TControl adds what the forms need: a parent that owns its children, bounds, alignment
// (top, bottom, left, right, client) with margins, a font taken from the parent unless set, a colour, and the
// resolution (pixels per inch) its sizes are in.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VornGuiHandles.h"
#include "VornObject.h"

namespace vorn::ui {

class TForm;
class TGraphicControl;

// A part that hears the messages of the host's window before the host does, so that it need not make a top-level
// window of its own (a tray icon: the shell's notifications and "TaskbarCreated" reach a top-level window only).
class IMessageHook {
public:
    // Answers true when the message is handled, with its result in AResult; false passes it on to the host.
    virtual bool HookedMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam, LRESULT& AResult) = 0;

protected:
    ~IMessageHook() = default;
};

// What the widget layer needs of the application that runs it (the exception handler for what a window procedure
// raises, idle work, the window that owns the forms, the main form and the message loop of a modal form). The
// application, the upper piece, hands itself down when it is made (SetWindowHost), so that this layer never
// depends on it. Without a host the layer still works: exceptions are dropped and idle work is not done.
class IWindowHost {
public:
    // Called inside a catch block for an exception that reached a window procedure.
    virtual void HandleException() noexcept = 0;
    virtual int AddIdleHandler(std::function<void()> AHandler) = 0;
    virtual void RemoveIdleHandler(int AId) noexcept = 0;
    // The window that owns the forms (made when asked for), and its thread's.
    virtual HWND OwnerWindow() = 0;
    virtual HWND Handle() const noexcept = 0;
    virtual TForm* MainForm() const noexcept = 0;
    virtual void SetMainForm(TForm* AForm) noexcept = 0;
    // The main form's close ends the application; a modal form's loop handles one message at a time until then.
    virtual void Terminate(int AExitCode = 0) = 0;
    virtual bool Terminated() const noexcept = 0;
    virtual void HandleMessage() = 0;
    virtual void Minimize() = 0;
    // Lets AHook hear the messages of the host's top-level window, on this thread, and answers that window; null
    // when the host has none for this thread or another hook holds it (the part then makes a window of its own).
    // The hook stays until UnhookMessages.
    virtual HWND HookMessages(IMessageHook* /*AHook*/) noexcept { return nullptr; }
    virtual void UnhookMessages(IMessageHook* /*AHook*/) noexcept {}

protected:
    ~IWindowHost() = default;
};

void SetWindowHost(IWindowHost* AHost) noexcept;
IWindowHost* WindowHost() noexcept;

class TWindow {
public:
    TWindow() = default;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    virtual ~TWindow();

    HWND Handle() const noexcept { return FHandle; }
    // The object bound to a window of the widget layer, or null.
    static TWindow* FromHandle(HWND AWnd) noexcept;

    // Registers a window class of the widget layer (once per name), whose procedure is the shared one.
    static void RegisterWindowClass(const wchar_t* AClassName, UINT AStyle = CS_DBLCLKS, HBRUSH ABackground = nullptr);

    // For a window that takes no typed text (buttons, labels, read-only text): the window and every window of the
    // widget layer inside it, now and made later, do without the input method. They have no input context, so an
    // IME neither composes in them nor takes the keys meant for them, and their focus does not start the thread's
    // input method (Wine loads it at the first focus of a window that has a context).
    void DisableInputMethod() noexcept;
    bool InputMethodDisabled() const noexcept { return FNoInputMethod; }

protected:
    // Creates the window; AClassName is a class registered with RegisterWindowClass or a system class ("BUTTON",
    // "EDIT"), which is then subclassed. Raises EOSError when the window cannot be made.
    void CreateWnd(DWORD AExStyle, const wchar_t* AClassName, const wchar_t* AText, DWORD AStyle, int ALeft, int ATop,
                   int AWidth, int AHeight, HWND AParent, HMENU AMenuOrId = nullptr);
    // Destroys the window now (the object stays).
    void DestroyWnd() noexcept;

    virtual LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam);
    // What the window would do without this object: DefWindowProcW, or the system control's own procedure.
    LRESULT DefaultHandler(UINT AMsg, WPARAM AWParam, LPARAM ALParam);

private:
    static LRESULT CALLBACK StaticWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) noexcept;
    static LRESULT Dispatch(TWindow* ASelf, HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) noexcept;
    static BOOL CALLBACK DisableChildInputMethod(HWND AChild, LPARAM) noexcept;
    // Binds the object to AWnd; false when it could not be recorded (no memory).
    bool Attach(HWND AWnd) noexcept;
    void Detach() noexcept;

    HWND FHandle = nullptr;
    WNDPROC FSystemProc = nullptr;  // set for a subclassed system control
    bool FNoInputMethod = false;
};

// A WM_COMMAND notification of a child control, sent back to that control (same wParam and lParam).
constexpr UINT CN_COMMAND = WM_APP + 0x3F00;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

struct TMargins {
    int Left = 3, Top = 3, Right = 3, Bottom = 3;
};

struct TFontSpec {
    std::wstring Name = L"Tahoma";
    int Size = 8;  // points
    bool Bold = false;
    bool Underline = false;
    bool operator==(const TFontSpec&) const = default;
};

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Layouts are written for 96 pixels per inch (100 %); a form scales them to the resolution of its monitor.
constexpr int DefaultPixelsPerInch = 96;

// The resolution of the monitor a window is on: GetDpiForWindow where the system has it (Windows 10 1607 and
// later), the monitor's effective resolution on Windows 8.1, else the system's (the screen's LOGPIXELSY).
int WindowPixelsPerInch(HWND AWnd) noexcept;
// The system's resolution: the screen's LOGPIXELSY (96 for a process that the system scales as a bitmap).
int SystemPixelsPerInch() noexcept;

// A control: a window with a parent (or none, for forms), owned children, bounds, alignment and a font.
class TControl : public TWindow, public TComponent {
public:
    explicit TControl(TControl* AParent);
    ~TControl() override;

    TControl* Parent() const noexcept { return FParent; }

    // Creates a child control owned by this one; it lives until this control is destroyed or it is removed.
    template <typename T, typename... Args>
    T& Add(Args&&... AArgs) {
        auto child = std::make_unique<T>(this, std::forward<Args>(AArgs)...);
        PlaceNewChild(*child);
        AdoptScale(*child);
        T& ref = *child;
        FChildren.push_back(std::move(child));
        Realign();
        return ref;
    }
    // Frees a child control.
    void RemoveControl(TControl& AChild);
    int ControlCount() const noexcept { return static_cast<int>(FChildren.size()); }
    TControl& Controls(int AIndex) const { return *FChildren.at(static_cast<size_t>(AIndex)); }

    int Left() const noexcept { return FLeft; }
    int Top() const noexcept { return FTop; }
    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void SetLeft(int V) { SetBounds(V, FTop, FWidth, FHeight); }
    void SetTop(int V) { SetBounds(FLeft, V, FWidth, FHeight); }
    void SetWidth(int V) { SetBounds(FLeft, FTop, V, FHeight); }
    void SetHeight(int V) { SetBounds(FLeft, FTop, FWidth, V); }

    TAlign Align() const noexcept { return FAlign; }
    void SetAlign(TAlign AAlign);
    bool AlignWithMargins() const noexcept { return FAlignWithMargins; }
    void SetAlignWithMargins(bool AValue);
    const TMargins& Margins() const noexcept { return FMargins; }
    void SetMargins(const TMargins& AMargins);

    bool Visible() const noexcept;
    virtual void SetVisible(bool AValue);
    bool CanFocus() const noexcept;
    void SetFocus();

    // The resolution the control's sizes are in: 96 until it is scaled. Bounds, margins and border widths are
    // pixels at this resolution, and a font's points become pixels at it. A control made at 96 (every
    // constructor's sizes are) and added to a scaled parent is scaled to the parent's resolution; code that sets
    // a size written for 96 on a scaled control converts it with ScaleValue.
    int PixelsPerInch() const noexcept { return FPixelsPerInch; }
    int ScaleValue(int AValue) const noexcept { return ::MulDiv(AValue, FPixelsPerInch, DefaultPixelsPerInch); }
    // Scales the control and its children to APixelsPerInch (bounds, margins, fonts, pictures), then lays the
    // subtree out once. Nothing happens when the control is at that resolution already.
    void ScaleForPPI(int APixelsPerInch);

    // The font: the parent's unless set on this control.
    TFontSpec Font() const;
    void SetFont(const TFontSpec& AFont);
    HFONT FontHandle() const;

    // The background colour (the parent's unless set).
    COLORREF Color() const;
    void SetColor(COLORREF AColor);

    // Lays the aligned children out again (called on every size change).
    void Realign();
    // Holds back the layout of this control's subtree (nested calls count) until the matching EnableAlign, which
    // then lays the whole subtree out once: for building many controls without moving each window many times.
    // Meanwhile bounds set on the subtree's controls are kept, and their windows move when it is laid out.
    void DisableAlign() noexcept { ++FAlignDisabled; }
    void EnableAlign();
    void Invalidate() noexcept;

    std::function<void(TObject* ASender, TMouseButton AButton, int AX, int AY)> OnMouseDown;

    // Whether the control is drawn by its parent, without a window of its own (Handle() is then null).
    bool Windowless() const noexcept { return FWindowless; }
    // The window the control draws in: its own, or for a windowless control the window it lives in.
    HWND HostHandle() const noexcept { return FWindowless ? ParentHandle() : Handle(); }
    // The control's place in the client area of the window it lives in (ParentHandle), through the windowless
    // controls between; and whether it is shown there (it and each of them visible).
    RECT PlaceInHost() const noexcept;
    bool ShownInHost() const noexcept;
    // The MSAA role (ROLE_SYSTEM_...) of the control; 0 keeps the system's (a window's client area).
    virtual LONG AccessibleRole() const noexcept { return 0; }

protected:
    // The area that aligned children share, inside any frame the control paints itself.
    virtual RECT AlignRect() const;
    // Called when the effective font changes (also when the resolution does, which changes its pixel height).
    virtual void FontChanged();
    // Scales this control's own values from AOld to ANew pixels per inch; ScaleForPPI calls it for the control
    // and then for each child. An override scales its own extra sizes and calls this one.
    virtual void ChangeScale(int ANew, int AOld);
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
    // The window the control lives in: its parent's, or for a control inside windowless ones the window of the
    // nearest windowed ancestor (the host that draws it).
    HWND ParentHandle() const noexcept;
    void NotifyFontChanged();
    // Whether any child is windowless; such children (and the windowless ones inside them) are drawn, given the
    // mouse and shown to screen readers by this control's window.
    bool HasWindowlessChildren() const noexcept;
    // Draws the visible windowless children that meet AUpdate (client coordinates) into ADC, a picture of the
    // client area with this control's background already in it.
    void PaintWindowlessChildren(HDC ADC, const RECT& AUpdate);
    // Called after a windowless control has moved, been resized, shown or hidden.
    virtual void BoundsChanged() {}
    // Draws what the control shows itself into ADC, whose size is the client area; the background is already
    // filled. Nothing by default.
    virtual void Paint(HDC /*ADC*/, const RECT& /*AClient*/) {}
    // Answers WM_PAINT: the background, Paint and the windowless children, drawn into a memory bitmap (which the
    // paints of one burst share) and copied in one step, so that nothing flickers. Child windows that the window
    // may draw for them (DrawnByHost) and that wait to be drawn, wholly inside the area being drawn, are drawn
    // into the same bitmap, put on screen with it and marked drawn.
    LRESULT PaintBuffered();
    // Whether the window it lives in may draw this control's window into its own paint, through WM_PRINTCLIENT,
    // in place of the window's own WM_PAINT: for a window that draws all of itself that way and has no windows
    // inside. Under Wine each window's own paint costs about as much in calls to the window server (its paint DC,
    // visible and update regions) as its drawing. No by default.
    virtual bool DrawnByHost() const noexcept { return false; }

    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;

private:
    TControl* FParent;
    std::vector<std::unique_ptr<TControl>> FChildren;
    TAlign FAlign = TAlign::alNone;
    bool FAlignWithMargins = false;
    TMargins FMargins;
    bool FParentFont = true;
    TFontSpec FFont;
    mutable TUniqueHfont FFontHandle;
    mutable TFontSpec FFontHandleSpec;
    bool FParentColor = true;
    COLORREF FColor = 0;
    mutable TUniqueHbrush FBrush;
    bool FAligning = false;
    int FAlignDisabled = 0;
    int FMovesHeld = 0;  // the layout is being worked out: windows are moved once it is done
    int FPixelsPerInch = DefaultPixelsPerInch;
    bool FBoundsPending = false;  // the window is not yet where the bounds say (the layout is held back)
    mutable int FFontHandlePPI = 0;
    bool FWindowless = false;
    bool FVisible = true;  // a windowless control's own visibility (a window keeps it in its style)
    bool FHiddenWithHost = false;  // a window shown by its own visibility, hidden with a windowless ancestor

    bool AlignDisabled() const noexcept;
    // Whether a window's new place waits: while the layout is held back or being worked out.
    bool WindowMovesHeld() const noexcept;
    void ApplyBounds() noexcept;
    void ApplyPendingBounds() noexcept;
    // A windowless control's place marked for drawing in its parent's window, when that is on screen.
    void InvalidateWindowless() const noexcept;
    // What WM_PAINT and WM_PRINTCLIENT draw of the client area into ADC: the background, Paint and the windowless
    // children that meet AUpdate.
    void DrawClientArea(HDC ADC, const RECT& AClient, const RECT& AUpdate);
    // PaintBuffered's part for the child windows it draws (DrawnByHost): ABuffer holds the client area drawn
    // within AUpdate.
    struct TWaitingChild {
        TControl* Control;
        RECT Place;  // in this window's client area
    };
    void PaintWaitingChildWindows(HDC ABuffer, const RECT& AUpdate);
    void CollectWaitingChildWindows(const RECT& AUpdate, std::vector<TWaitingChild>& AOut);
    // The visible windowless child at a point of the client area, the last made on top; or null.
    TGraphicControl* WindowlessChildAt(POINT AClient) const noexcept;
    // The windowless control at a point of the client area that takes the mouse there: the innermost with
    // OnMouseDown of those on top of each other at it; ALocal becomes the point in its coordinates. Null: none.
    TControl* WindowlessMouseTargetAt(POINT AClient, POINT& ALocal) const noexcept;
    // Tells every windowless control inside this one that the mouse moved over the window they live in.
    void WindowlessMouseMoved(WPARAM AKeys, LPARAM APosition);
    // After this windowless control moved, was resized, shown or hidden: BoundsChanged for it and every windowless
    // control inside it, whose places in the window move with it; and the windows of controls inside it (through
    // windowless ones only) moved and shown or hidden with it.
    void WindowlessTreeChanged();
    // Whether the windowless controls between this one and the window it lives in are all visible.
    bool WindowlessAncestorsShown() const noexcept;
    // A window inside windowless controls: put where its place in the host says, shown only while they are.
    void FollowWindowlessAncestors();
    // A child just made: a window inside windowless controls goes to its place in the host window.
    void PlaceNewChild(TControl& AChild);
    void RealignTree();
    void ScaleTree(int ANew);
    // A child just made (at 96) takes this control's resolution.
    void AdoptScale(TControl& AChild);

    friend class TCustomControl;
    friend class TGraphicControl;

public:
    HBRUSH BackgroundBrush() const;
};

// DisableAlign for the life of the object, EnableAlign at its end.
class TAlignLock {
public:
    explicit TAlignLock(TControl& AControl) noexcept : FControl(AControl) { FControl.DisableAlign(); }
    ~TAlignLock() { FControl.EnableAlign(); }
    TAlignLock(const TAlignLock&) = delete;
    TAlignLock& operator=(const TAlignLock&) = delete;

private:
    TControl& FControl;
};

// Holds back the drawing of a shown control and its children (WM_SETREDRAW) while many changes are made to it, and
// draws it all once when the lock ends. Under the lock a child is made, moved and given its images as cheaply as a
// hidden one (a change to a shown window costs an exposure and a paint each, milliseconds under Wine). Does nothing
// for a control that is not shown, or that an outer lock already holds.
class TRedrawLock {
public:
    explicit TRedrawLock(TControl& AControl) noexcept;
    ~TRedrawLock();
    TRedrawLock(const TRedrawLock&) = delete;
    TRedrawLock& operator=(const TRedrawLock&) = delete;

private:
    HWND FWindow = nullptr;
};

// A control that paints itself: painting is double-buffered (the whole client area is drawn into a memory bitmap,
// which the paints of one burst share, and copied in one step), so it never flickers; WM_PRINTCLIENT draws the same
// into the caller's DC. What it shows in words is its
// window text (WM_GETTEXT, also from other processes), which the system's accessible object gives as its name;
// AccessibleRole gives the role.
class TCustomControl : public TControl {
public:
    using TControl::TControl;
    // The window text: what the control shows, in words.
    std::wstring Text() const;

protected:
    // Sets the window text (nothing when it is already that text).
    void SetText(const std::wstring& AText);
    // Draws the control into ADC, whose size is the client area; the background is already filled.
    void Paint(HDC ADC, const RECT& AClient) override = 0;
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
    // Creates the window of a custom control (a class of the widget layer registered under AClassName).
    void CreateCustom(const wchar_t* AClassName, DWORD AStyle = 0, DWORD AExStyle = 0);
};

// A control without a window of its own, drawn by its parent's window into the parent's picture (so it costs no
// window to make, move or paint, and never flickers). The parent's window also passes it the mouse (OnMouseDown,
// at the control's own coordinates) and shows it to screen readers as a part of its accessible object, named by
// Text() and with the role AccessibleRole(). Its parent must have a window; it has no children of its own.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TControl* AParent);
    ~TGraphicControl() override;
    // What the control shows, in words: its accessible name.
    const std::wstring& Text() const noexcept { return FText; }
    // A longer description for screen readers (a tool tip's text), or empty.
    virtual std::wstring AccessibleDescription() const { return {}; }
    // Whether a screen reader finds the control itself as a part of its window's object; a control that only
    // groups others (a windowless panel) answers false, and its children are the parts.
    virtual bool AccessiblePart() const noexcept { return true; }
    // The mouse moved over the parent's window (WM_MOUSEMOVE's parameters, in the parent's client coordinates),
    // wherever it is: what the control needs only once the mouse comes by is made here.
    virtual void ParentMouseMoved(WPARAM /*AKeys*/, LPARAM /*APosition*/) {}

protected:
    // Draws the control into ADC at its own coordinates (AClient is 0, 0, Width, Height), clipped to it, with its
    // font selected, its background filled and transparent text.
    void Paint(HDC ADC, const RECT& AClient) override = 0;
    // Sets the text; a screen reader following the control hears of the change.
    void SetText(const std::wstring& AText);
    // The control's place in its parent's client area.
    RECT BoundsRect() const noexcept { return RECT{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }

private:
    std::wstring FText;
};

// Whether the user has turned high contrast on: the controls then paint in system colours only. Read once and
// kept; RefreshHighContrast reads it again (a form does so when the system announces changed settings or colours).
bool HighContrast() noexcept;
void RefreshHighContrast() noexcept;
// Fills the rectangle with a colour.
void FillSolid(HDC ADC, const RECT& ARect, COLORREF AColor);
// An off-screen 32-bit picture for drawing without flicker: a DIB section, whose pixels are freed with it (Wine
// keeps a device-dependent bitmap's pixels on its own heap, which does not shrink again).
// Top-down; its pixels through ABits when asked. nullptr when GDI refuses.
HBITMAP CreateBackBuffer(HDC ADC, int AWidth, int AHeight, void** ABits = nullptr);
// Pixel height of a font of APoints points at APixelsPerInch (negative: character height, as LOGFONT wants it).
int FontHeightFromPoints(int APoints, int APixelsPerInch);

}  // namespace vorn::ui
