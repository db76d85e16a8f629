/*
 * Implements the program's basic controls on plain Win32 and GDI. Constructors set a default size;
 * the controls with a window of their own then create it, while the windowless ones have only a
 * place in their host and paint on the DC handed to them. Setters store state, then pass it to the
 * window text, an edit or button window, or a repaint. Sizes tied to the resolution are refreshed
 * in ChangeScale or worked out through ScaleValue when needed. GDI objects sit in owning wrappers,
 * so the order of declarations within a paint method matters.
 */
#include "VornControls.h"

#include <cmath>

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>

#include "VornPictures.h"
#include "VornSysUtils.h"

namespace vorn::ui {

// ---------------------------------------------------------------------------------------------------------------
// TPanel

TPanel::TPanel(TControl* AParent, TBevelKind ABevel) : TCustomControl(AParent), FBevel(ABevel) {
    FWidth = 185;
    FHeight = 41;
    // WS_EX_CONTROLPARENT lets dialog keyboard navigation step into the panel's children; without
    // it Tab would not reach them.
    CreateCustom(L"TVornPanel", 0, WS_EX_CONTROLPARENT);
}

void TPanel::SetCaption(std::wstring ACaption) {
    FCaption = std::move(ACaption);
    SetText(FCaption);
    Invalidate();
}

// Children are laid out inside the bevel and the border. BorderWidth is added as it stands,
// because ChangeScale has already brought it to the current resolution. At 96 DPI a tile bevel
// with a BorderWidth of 5 takes 7 pixels from each side, so 185 by 41 shrinks to 171 by 27.
RECT TPanel::AlignRect() const {
    RECT r = TControl::AlignRect();
    // The frame's room scales with the resolution (the frame itself is drawn in the system's line widths).
    const int bevel = ScaleValue(FBevel == TBevelKind::bkTile ? 2 : FBevel == TBevelKind::bkLowered ? 1 : 0);
    ::InflateRect(&r, -(bevel + BorderWidth), -(bevel + BorderWidth));
    return r;
}

// BorderWidth is kept in pixels of the current resolution. MulDiv rounds to the nearest, so 5
// going from 96 to 144 becomes 8. It changes before the base call, so that any layout done there
// sees the new border.
void TPanel::ChangeScale(int ANew, int AOld) {
    BorderWidth = ::MulDiv(BorderWidth, ANew, AOld);
    TCustomControl::ChangeScale(ANew, AOld);
}

// DrawEdge runs without BF_ADJUST, so r stays the whole client area and the caption is centred on
// the panel, not on the room inside the bevel.
void TPanel::Paint(HDC ADC, const RECT& AClient) {
    RECT r = AClient;
    if (FBevel == TBevelKind::bkTile) ::DrawEdge(ADC, &r, EDGE_ETCHED, BF_RECT);
    if (FBevel == TBevelKind::bkLowered) ::DrawEdge(ADC, &r, BDR_SUNKENOUTER, BF_RECT);
    if (!FCaption.empty()) {
        ::SetTextColor(ADC, ::GetSysColor(COLOR_BTNTEXT));
        ::DrawTextW(ADC, FCaption.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// TWindowlessPanel

TWindowlessPanel::TWindowlessPanel(TControl* AParent, TBevelKind ABevel) : TGraphicControl(AParent), FBevel(ABevel) {
    FWidth = 185;
    FHeight = 41;
}

// The bevel is scaled afresh on each call and there is no border width to keep, which is why this
// panel needs no ChangeScale of its own.
RECT TWindowlessPanel::AlignRect() const {
    RECT r = TControl::AlignRect();
    const int bevel = ScaleValue(FBevel == TBevelKind::bkTile ? 2 : FBevel == TBevelKind::bkLowered ? 1 : 0);
    ::InflateRect(&r, -bevel, -bevel);
    return r;
}

void TWindowlessPanel::Paint(HDC ADC, const RECT& AClient) {
    RECT r = AClient;
    if (FBevel == TBevelKind::bkTile) ::DrawEdge(ADC, &r, EDGE_ETCHED, BF_RECT);
    if (FBevel == TBevelKind::bkLowered) ::DrawEdge(ADC, &r, BDR_SUNKENOUTER, BF_RECT);
}

// ---------------------------------------------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TControl* AParent, std::wstring ACaption) : TGraphicControl(AParent) {
    FWidth = 65;
    FHeight = 17;
    SetText(ACaption);
}

LONG TLabel::AccessibleRole() const noexcept { return ROLE_SYSTEM_STATICTEXT; }

// An empty rectangle contains no point, so for a hidden label ParentMouseMoved makes no tip and an
// existing tip has nowhere to answer.
RECT TLabel::ToolRect() const noexcept { return ShownInHost() ? PlaceInHost() : RECT{}; }

void TLabel::SetHint(std::wstring AHint) {
    FHint = std::move(AHint);
    // Before the tip exists the stored hint is enough: ParentMouseMoved reads it when it makes the
    // tip.
    if (!FToolTip) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // The parent window and the label's address together identify the tool. They must match the
    // pair given to TTM_ADDTOOLW, or the tool tip finds no tool to update.
    ti.hwnd = ParentHandle();
    ti.uId = reinterpret_cast<UINT_PTR>(this);
    ti.lpszText = const_cast<wchar_t*>(FHint.c_str());
    ::SendMessageW(FToolTip.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void TLabel::ParentMouseMoved(WPARAM AKeys, LPARAM APosition) {
    // This runs for mouse moves over the parent, so the cheap tests come first. Once the tip
    // exists there is nothing left to do here, since its subclass sees the parent's mouse messages
    // itself.
    if (FToolTip || FHint.empty()) return;
    HWND parent = ParentHandle();
    if (!parent) return;
    // The tip's window is made when the mouse first comes onto the label, not on any move over its parent: a
    // window that shows under the mouse gets a move at once, and most never reach the label.
    const POINT at{static_cast<short>(LOWORD(APosition)), static_cast<short>(HIWORD(APosition))};
    const RECT place = ToolRect();
    if (!::PtInRect(&place, at)) return;
    // One tool of the parent's window, its place the label's; the tool tip watches the parent's mouse messages
    // from now on. Without it (the system refused the window) the label simply has no tip: nothing to report
    // from a mouse move.
    FToolTip.reset(::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                     parent, nullptr, ::GetModuleHandleW(nullptr), nullptr));
    if (!FToolTip) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(this);
    ti.lpszText = const_cast<wchar_t*>(FHint.c_str());
    ti.rect = ToolRect();
    ::SendMessageW(FToolTip.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    // The move that made it is the tip's first: it starts timing from here.
    const DWORD screen = ::GetMessagePos();
    // GetMessagePos packs two signed 16-bit screen coordinates. The casts to short keep them
    // negative on a monitor left of or above the primary one.
    MSG move{parent, WM_MOUSEMOVE, AKeys, APosition, static_cast<DWORD>(::GetMessageTime()),
             POINT{static_cast<short>(LOWORD(screen)), static_cast<short>(HIWORD(screen))}};
    ::SendMessageW(FToolTip.get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
}

// The tool tip holds its own copy of the rectangle and does not follow the label, so a moved label
// must hand over its new place. Without a tip nothing is lost: ParentMouseMoved takes the place
// current at that time.
void TLabel::BoundsChanged() {
    if (!FToolTip) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = ParentHandle();
    ti.uId = reinterpret_cast<UINT_PTR>(this);
    ti.rect = ToolRect();
    ::SendMessageW(FToolTip.get(), TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void TLabel::Paint(HDC ADC, const RECT& AClient) {
    const std::wstring& caption = Caption();
    if (Angle != 0) {
        // The control's font turned by the angle; the text centred on the label's middle.
        LOGFONTW font{};
        ::GetObjectW(reinterpret_cast<HFONT>(::GetCurrentObject(ADC, OBJ_FONT)), sizeof(font), &font);
        // GDI counts these angles in tenths of a degree, counter-clockwise, so 90 becomes 900.
        // Both fields get the same value, as the default graphics mode requires.
        font.lfEscapement = font.lfOrientation = Angle * 10;
        TUniqueHfont turned(::CreateFontIndirectW(&font));
        // Declared after turned and so destroyed before it: a font must not be deleted while a DC
        // still has it selected.
        TSelectObject select(ADC, turned.get());
        SIZE extent{};
        ::GetTextExtentPoint32W(ADC, caption.c_str(), static_cast<int>(caption.size()), &extent);
        const double radians = Angle * 3.14159265358979 / 180.0;
        const double cx = (AClient.left + AClient.right) / 2.0, cy = (AClient.top + AClient.bottom) / 2.0;
        // The start of the baseline's upper edge, so that the turned text's centre meets the label's.
        const double dx = extent.cx / 2.0, dy = extent.cy / 2.0;
        // Text is placed by the upper left corner of its unturned box, so half the extent, turned
        // by the angle, is taken back from the centre. With Angle 90, a label of 20 by 101 and a
        // text of 60 by 15, the centre is (10, 50.5) and the start (2.5, 80.5), cut to (2, 80);
        // the text then runs up to about y 20.
        const int x = static_cast<int>(cx - dx * std::cos(radians) - dy * std::sin(radians));
        const int y = static_cast<int>(cy + dx * std::sin(radians) - dy * std::cos(radians));
        ::TextOutW(ADC, x, y, caption.c_str(), static_cast<int>(caption.size()));
        // Turned text ends here: Alignment, Layout_Center and WordWrap have no effect on it.
        return;
    }
    // DT_NOPREFIX shows an ampersand as itself instead of underlining the character after it.
    UINT format = DT_NOPREFIX | (WordWrap ? DT_WORDBREAK : DT_SINGLELINE);
    format |= Alignment == TTextAlign::taCenter ? DT_CENTER : Alignment == TTextAlign::taRight ? DT_RIGHT : DT_LEFT;
    RECT r = AClient;
    // DT_VCENTER works only for a single line, so the height is measured first and the top moved
    // down. Text 32 high in a label 50 high starts 9 pixels down. Text taller than the label
    // starts at the top, so its first line stays visible.
    if (Layout_Center) {
        RECT measure = AClient;
        ::DrawTextW(ADC, caption.c_str(), -1, &measure, format | DT_CALCRECT);
        const int h = measure.bottom - measure.top;
        r.top = AClient.top + std::max(0, (static_cast<int>(AClient.bottom - AClient.top) - h) / 2);
    }
    ::DrawTextW(ADC, caption.c_str(), -1, &r, format);
}

// ---------------------------------------------------------------------------------------------------------------
// TMemo

TMemo::TMemo(TControl* AParent, bool ACentered, bool ABorderAndScrollBars) : TControl(AParent) {
    FWidth = 185;
    FHeight = 89;
    // A multi-line edit control without ES_AUTOHSCROLL wraps at its width. With it long lines stay
    // whole, which gives the horizontal scroll bar its use.
    const DWORD scroll = ABorderAndScrollBars ? WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL : 0;
    CreateWnd(ABorderAndScrollBars ? WS_EX_CLIENTEDGE : 0, L"EDIT", L"",
              WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | scroll | (ACentered ? ES_CENTER : ES_LEFT), 0,
              0, FWidth, FHeight, ParentHandle());
    FontChanged();
}

void TMemo::Clear() {
    FLines.clear();
    Apply();
}

// Outside an update each added line rewrites the whole window text, so long runs of Add belong
// between BeginUpdate and EndUpdate.
void TMemo::Add(const std::wstring& ALine) {
    FLines.push_back(ALine);
    Apply();
}

// Built from FLines, so it is current even during an update. Each line ends in a break here, the
// last one too, while Apply puts breaks only between lines: "a" and "b" give "a\r\nb\r\n" here and
// "a\r\nb" in the window.
std::wstring TMemo::Text() const {
    std::wstring text;
    for (const auto& line : FLines) text += line + L"\r\n";
    return text;
}

// Calls nest: only the outermost pair switches drawing off and on, so each BeginUpdate needs its
// EndUpdate.
void TMemo::BeginUpdate() {
    if (FUpdateCount++ == 0) ::SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TMemo::EndUpdate() {
    // A surplus EndUpdate is ignored, which keeps the count from going below zero.
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0) {
        ::SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
        // The count must already be zero here, or Apply would return without writing. The repaint
        // after it is asked for explicitly, since turning redraw on does not draw what was missed.
        Apply();
        ::InvalidateRect(Handle(), nullptr, TRUE);
    }
}

void TMemo::Apply() {
    if (FUpdateCount > 0) return;
    std::wstring text;
    for (size_t i = 0; i < FLines.size(); ++i) {
        if (i) text += L"\r\n";
        text += FLines[i];
    }
    ::SetWindowTextW(Handle(), text.c_str());
}

// ---------------------------------------------------------------------------------------------------------------
// TButton

TButton::TButton(TControl* AParent, std::wstring ACaption, bool ATabStop, bool AWordWrap) : TControl(AParent) {
    FWidth = 75;
    FHeight = 25;
    CreateWnd(0, L"BUTTON", ACaption.c_str(),
              WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | (ATabStop ? WS_TABSTOP : 0) | (AWordWrap ? BS_MULTILINE : 0), 0,
              0, FWidth, FHeight, ParentHandle());
    FontChanged();
}

TButton::~TButton() {
    // The window lets go of the image list before the list goes.
    if (Handle() && FImages) {
        BUTTON_IMAGELIST none{};
        none.himl = nullptr;
        ::SendMessageW(Handle(), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&none));
    }
}

std::wstring TButton::Caption() const {
    // One character more than the text, for the terminating null that GetWindowTextW writes. The
    // resize then cuts the string to the characters really copied, as the reported length may be
    // larger than the text.
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(Handle())) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(Handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}

void TButton::SetCaption(const std::wstring& ACaption) { ::SetWindowTextW(Handle(), ACaption.c_str()); }

// A bound action takes precedence: OnClick is not called while there is one, even if it is set.
void TButton::Click() {
    if (Action()) {
        Action()->Execute();
    } else if (OnClick) {
        OnClick(this);
    }
}

// Brings caption, enabled state, visibility and image in line with the action. Without an action
// or a window it returns at once and leaves the button as it was.
void TButton::ActionChanged() {
    TAction* action = Action();
    if (!action || !Handle()) return;
    if (Caption() != action->Caption()) SetCaption(action->Caption());
    ::EnableWindow(Handle(), action->Enabled());
    if (action->Visible() != Visible()) SetVisible(action->Visible());
    // The action's image, in an image list of its own (a button picks images from its list by state): a copy of
    // the action list's images with the action's one moved to the front and the rest cut off. Copying within image
    // lists keeps the pixels and their alpha as they are, and costs a tenth of going through an icon.
    TImageList* images = action->ActionList() ? action->ActionList()->Images : nullptr;
    TUniqueHimagelist own;
    // A missing image list or an index outside it leaves own empty, and the button then shows no
    // image.
    if (const int index = action->ImageIndex(); images && index >= 0 && index < images->Count()) {
        own.reset(::ImageList_Duplicate(images->Handle()));
        // For image 3 of 5, the copy puts it at index 0 and the count of 1 drops the rest; image 0
        // is already in place and needs no copy. If a step fails the duplicate is dropped, so the
        // button never shows a wrong image. A button whose list has a single image uses it for
        // each of its states.
        if (own && !((index == 0 || ::ImageList_Copy(own.get(), 0, own.get(), index, ILCF_MOVE)) &&
                     ::ImageList_SetImageCount(own.get(), 1)))
            own.reset();
    }
    // Left zeroed when there is no image: sending a null list takes the earlier image off the
    // button.
    BUTTON_IMAGELIST bil{};
    if (own) {
        bil.himl = own.get();
        bil.margin = RECT{ScaleValue(6), 0, 0, 0};
        bil.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    }
    ::SendMessageW(Handle(), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil));
    // The earlier list goes once the window shows the new one.
    FImages = std::move(own);
}

// The image list and its scaled margin belong to one resolution, so both are made again after the
// base class has taken the change. For an unbound button ActionChanged does nothing.
void TButton::ChangeScale(int ANew, int AOld) {
    TControl::ChangeScale(ANew, AOld);
    ActionChanged();
}

LRESULT TButton::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
    // The high word of the parameter is the notification code, as in WM_COMMAND. Codes other than
    // BN_CLICKED are answered with 0 and do not reach the base class.
    if (AMsg == CN_COMMAND) {
        if (HIWORD(AWParam) == BN_CLICKED) Click();
        return 0;
    }
    return TControl::WndProc(AMsg, AWParam, ALParam);
}

// ---------------------------------------------------------------------------------------------------------------
// TImage

TImage::TImage(TControl* AParent, HINSTANCE AInstance, int AResourceId)
    : TGraphicControl(AParent), FInstance(AInstance), FResourceId(AResourceId) {
    // The picture must be loaded before the size is set, because the control starts out exactly as
    // large as its picture.
    LoadPictureFor(PixelsPerInch());
    FWidth = FPictureWidth;
    FHeight = FPictureHeight;
}

// Loads the picture for a resolution and prepares its pixels for blending. The size asked for
// grows with the resolution: a base of 32 pixels at one and a half times DefaultPixelsPerInch asks
// for 48. A resource without a usable size raises an error.
void TImage::LoadPictureFor(int APixelsPerInch) {
    const SIZE base = PictureResourceSize(FInstance, FResourceId);
    if (base.cx <= 0) {
        ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        RaiseLastOSError();
    }
    TUniqueHbitmap bitmap = LoadPicture(FInstance, FResourceId, ::MulDiv(base.cx, APixelsPerInch, DefaultPixelsPerInch),
                                        ::MulDiv(base.cy, APixelsPerInch, DefaultPixelsPerInch));
    DIBSECTION dib{};
    // GetObjectW returns the full DIBSECTION size only for a DIB section; for other bitmaps there
    // are no pixel bits to reach, and the step is skipped.
    if (::GetObjectW(bitmap.get(), sizeof(dib), &dib) == sizeof(dib) && dib.dsBm.bmBitsPixel == 32 && dib.dsBm.bmBits) {
        // Alpha blending (GdiAlphaBlend, which msimg32's AlphaBlend forwards to) wants premultiplied colours.
        auto* px = static_cast<BYTE*>(dib.dsBm.bmBits);
        // Rows of 32-bit pixels have no padding, so the picture can be walked as one run of
        // four-byte pixels.
        const long count = static_cast<long>(dib.dsBm.bmWidth) * std::abs(dib.dsBm.bmHeight);
        for (long i = 0; i < count; ++i, px += 4) {
            // The fourth byte is alpha. A colour value of 200 with alpha 128 becomes 100. This may
            // happen only once per loaded bitmap, as a second pass would darken it.
            const unsigned a = px[3];
            px[0] = static_cast<BYTE>(px[0] * a / 255);
            px[1] = static_cast<BYTE>(px[1] * a / 255);
            px[2] = static_cast<BYTE>(px[2] * a / 255);
        }
    }
    // The members change only at the end, so an error raised above leaves the earlier picture and
    // its size in place.
    FBitmap = std::move(bitmap);
    FPictureWidth = dib.dsBm.bmWidth;
    FPictureHeight = std::abs(dib.dsBm.bmHeight);
}

void TImage::ChangeScale(int ANew, int AOld) {
    LoadPictureFor(ANew);
    TGraphicControl::ChangeScale(ANew, AOld);
}

LONG TImage::AccessibleRole() const noexcept { return ROLE_SYSTEM_GRAPHIC; }

void TImage::Paint(HDC ADC, const RECT& AClient) {
    TUniqueHdc src(::CreateCompatibleDC(ADC));
    if (!src) return;
    TSelectObject select(src.get(), FBitmap.get());
    // AClient is taken to start at (0, 0). A picture 32 wide in a control 100 wide starts at 34;
    // one wider than the control gets a negative start and loses the same on both sides.
    const int x = (AClient.right - FPictureWidth) / 2, y = (AClient.bottom - FPictureHeight) / 2;
    // The constant alpha of 255 changes nothing, so each pixel's own alpha alone decides the
    // blend.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::GdiAlphaBlend(ADC, x, y, FPictureWidth, FPictureHeight, src.get(), 0, 0, FPictureWidth, FPictureHeight, blend);
}

// ---------------------------------------------------------------------------------------------------------------
// TProgressBar

TProgressBar::TProgressBar(TControl* AParent) : TCustomControl(AParent) {
    FWidth = 150;
    FHeight = 17;
    CreateCustom(L"TVornProgressBar");
}

void TProgressBar::SetPosition(int AValue) {
    AValue = std::clamp(AValue, 0, FMax);
    // An unchanged position causes no repaint, so frequent progress reports cost little.
    if (AValue == FPosition) return;
    FPosition = AValue;
    Invalidate();
}

void TProgressBar::SetMax(int AValue) {
    // At least 1, because Paint divides by FMax and SetPosition needs a range that is not
    // reversed. A position beyond the new maximum comes down with it: 80 becomes 50 when the
    // maximum is set to 50.
    FMax = std::max(1, AValue);
    FPosition = std::min(FPosition, FMax);
    Invalidate();
}

LONG TProgressBar::AccessibleRole() const noexcept { return ROLE_SYSTEM_PROGRESSBAR; }

void TProgressBar::Paint(HDC ADC, const RECT& AClient) {
    RECT r = AClient;
    ::DrawEdge(ADC, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    const bool contrast = HighContrast();
    FillSolid(ADC, r, contrast ? ::GetSysColor(COLOR_WINDOW) : BackgroundColor);
    // The product is computed in 64 bits, so a large position cannot overflow it. The division
    // rounds down: 148 pixels at 30 of 100 give 44, and the bar is full only at FMax.
    const long long width = r.right - r.left;
    RECT bar = r;
    bar.right = r.left + static_cast<LONG>(width * FPosition / FMax);
    if (bar.right > bar.left) FillSolid(ADC, bar, contrast ? ::GetSysColor(COLOR_HIGHLIGHT) : BarColor);
}

// TLed

// The lamp is drawn this many times larger and scaled down with smoothing, so that it has soft edges.
constexpr int LedScale = 4;

TLed::TLed(TControl* AParent) : TGraphicControl(AParent) {
    FWidth = 17;
    FHeight = 17;
    UpdateText();
}

void TLed::SetStatus(bool AValue) {
    if (FStatus == AValue) return;
    FStatus = AValue;
    UpdateText();
    Invalidate();
}

// Only the accessible text changes; Paint does not draw the caption, so no repaint is needed.
void TLed::SetCaption(std::wstring ACaption) {
    FCaption = std::move(ACaption);
    UpdateText();
}

void TLed::SetStatusTexts(std::wstring AOn, std::wstring AOff) {
    FTextOn = std::move(AOn);
    FTextOff = std::move(AOff);
    UpdateText();
}

void TLed::UpdateText() {
    const std::wstring& state = FStatus ? FTextOn : FTextOff;
    SetText(FCaption.empty() ? state : FCaption + L": " + state);
}

LONG TLed::AccessibleRole() const noexcept { return ROLE_SYSTEM_STATICTEXT; }

void TLed::Paint(HDC ADC, const RECT& AClient) {
    // The lamp leaves one pixel free on each side: a control of 17 by 17 gives a diameter of 15,
    // drawn at 60 and scaled down. Controls of 2 pixels or less draw nothing.
    const int d = std::max(0, static_cast<int>(std::min(AClient.right, AClient.bottom)) - 2);
    if (d <= 0) return;
    const int big = d * LedScale;
    TUniqueHdc mem(::CreateCompatibleDC(ADC));
    TUniqueHbitmap bmp(CreateBackBuffer(ADC, big, big));
    if (!mem || !bmp) return;
    TSelectObject selectBmp(mem.get(), bmp.get());
    // The whole square is copied to the screen at the end, so the corners outside the lamp need
    // the background too.
    RECT all{0, 0, big, big};
    ::FillRect(mem.get(), &all, BackgroundBrush());
    if (HighContrast()) {
        // In system colours: lit is a filled disc of the text colour, unlit only its ring.
        const COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT);
        // The pen is 2 pixels wide after scaling. It is centred on the outline, so the ellipse is
        // inset by half the pen to keep the ring inside the bitmap.
        TUniqueHpen ring(::CreatePen(PS_SOLID, LedScale * 2, text));
        TUniqueHbrush disc(::CreateSolidBrush(text));
        TSelectObject sb(mem.get(), FStatus ? static_cast<HGDIOBJ>(disc.get()) : ::GetStockObject(NULL_BRUSH));
        TSelectObject sp(mem.get(), ring.get());
        ::Ellipse(mem.get(), LedScale, LedScale, big - LedScale, big - LedScale);
    } else {
        PaintLamp(mem.get(), big);
    }
    // HALFTONE averages the source pixels that fall on each target pixel, which makes the soft
    // edge. Windows asks for the brush origin to be set again after choosing this mode.
    const int x = (AClient.right - d) / 2, y = (AClient.bottom - d) / 2;
    ::SetStretchBltMode(ADC, HALFTONE);
    ::SetBrushOrgEx(ADC, 0, 0, nullptr);
    ::StretchBlt(ADC, x, y, d, d, mem.get(), 0, 0, big, big, SRCCOPY);
}

// Rim and highlight are derived from the lamp's colour: the rim has half of each component, the
// highlight is one third colour and two thirds white. For (0, 220, 0) that gives (0, 110, 0) and
// (170, 243, 170).
void TLed::PaintLamp(HDC ADC, int ASize) const {
    const int big = ASize;
    const COLORREF c = FStatus ? ColorOn : ColorOff;
    const COLORREF rim = RGB(GetRValue(c) / 2, GetGValue(c) / 2, GetBValue(c) / 2);
    TUniqueHbrush fill(::CreateSolidBrush(c));
    TUniqueHpen pen(::CreatePen(PS_SOLID, LedScale, rim));
    {
        // The block ends these selections before the highlight selects its own brush and pen, and
        // before fill and pen are deleted.
        TSelectObject sb(ADC, fill.get());
        TSelectObject sp(ADC, pen.get());
        ::Ellipse(ADC, LedScale / 2, LedScale / 2, big - LedScale / 2, big - LedScale / 2);
    }
    // A highlight in the upper left.
    const COLORREF shine = RGB((GetRValue(c) + 510) / 3, (GetGValue(c) + 510) / 3, (GetBValue(c) + 510) / 3);
    TUniqueHbrush shineBrush(::CreateSolidBrush(shine));
    {
        TSelectObject sb(ADC, shineBrush.get());
        // No outline, so the highlight has no hard border. At a size of 60 it spans (15, 12) to
        // (30, 27).
        TSelectObject sp(ADC, ::GetStockObject(NULL_PEN));
        ::Ellipse(ADC, big / 4, big / 5, big / 2, big * 9 / 20);
    }
}

}  // namespace vorn::ui
