// The controls the program's windows are made of: panels, labels, a read-only memo, buttons (plain and bound to an
// action, with the action's image), a picture, the LED indicator and a label with simple HTML-like markup and links.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "VornActions.h"
#include "VornGuiHandles.h"
#include "VornWindow.h"

namespace vorn::ui {

enum class TBevelKind { bkNone, bkTile, bkLowered };

// A plain container; an optional bevel (tile: an etched frame, 2 pixels on each side at 96 DPI; lowered: a sunken
// line, 1 pixel), a border of BorderWidth pixels inside it that children keep clear of, and a centred caption (also
// its window text).
class TPanel : public TCustomControl {
public:
    explicit TPanel(TControl* AParent, TBevelKind ABevel = TBevelKind::bkNone);
    TBevelKind BevelKind() const noexcept { return FBevel; }
    int BorderWidth = 0;
    const std::wstring& Caption() const noexcept { return FCaption; }
    void SetCaption(std::wstring ACaption);

protected:
    RECT AlignRect() const override;
    void Paint(HDC ADC, const RECT& AClient) override;
    void ChangeScale(int ANew, int AOld) override;

private:
    TBevelKind FBevel;
    std::wstring FCaption;
};

// A panel without a window of its own, to group and lay out controls: the window it lives in draws its bevel and
// its windowless children, gives them the mouse and shows them to screen readers (the children, not the panel,
// which has nothing to read). Children with windows of their own are windows of that same window, placed, moved,
// shown and hidden with the panel. Saves a panel's window (its making, moving and painting) where only the layout
// needs the panel.
class TWindowlessPanel : public TGraphicControl {
public:
    explicit TWindowlessPanel(TControl* AParent, TBevelKind ABevel = TBevelKind::bkNone);
    TBevelKind BevelKind() const noexcept { return FBevel; }
    bool AccessiblePart() const noexcept override { return false; }

protected:
    RECT AlignRect() const override;
    void Paint(HDC ADC, const RECT& AClient) override;

private:
    TBevelKind FBevel;
};

enum class TTextAlign { taLeft, taCenter, taRight };

// A label: text in the control's font, horizontally aligned, optionally centred vertically and wrapped. Windowless:
// its parent draws it. The caption is its accessible name, its role static text. Without OnMouseDown the mouse
// goes through it to the parent.
class TLabel : public TGraphicControl {
public:
    TLabel(TControl* AParent, std::wstring ACaption);
    const std::wstring& Caption() const noexcept { return Text(); }
    void SetCaption(const std::wstring& ACaption) { SetText(ACaption); }
    TTextAlign Alignment = TTextAlign::taLeft;
    bool Layout_Center = true;  // centred vertically
    bool WordWrap = false;
    // 0 for ordinary text; 90 turns it to read upwards, centred in the label (a single line).
    int Angle = 0;
    // Tool tip text shown while the mouse rests on the label (empty: none); screen readers take it as the
    // label's description. The tool tip itself (a window of its own) is made when the mouse first moves over the
    // parent, not with the hint: the first hint comes at the program's start, when every window costs.
    const std::wstring& Hint() const noexcept { return FHint; }
    void SetHint(std::wstring AHint);
    void ParentMouseMoved(WPARAM AKeys, LPARAM APosition) override;
    LONG AccessibleRole() const noexcept override;
    std::wstring AccessibleDescription() const override { return FHint; }

protected:
    void Paint(HDC ADC, const RECT& AClient) override;
    void BoundsChanged() override;

private:
    // Where the tool tip answers in the parent's window: the label's place, nothing while it is hidden.
    RECT ToolRect() const noexcept;
    std::wstring FHint;
    TUniqueHwnd FToolTip;  // the parent window's tool tip for this label, made when the mouse first comes by
};

// A multi-line, read-only text; its lines are set as a whole or added one by one. Without border and centred by
// default; a text box for longer texts takes a border and scroll bars.
class TMemo : public TControl {
public:
    explicit TMemo(TControl* AParent, bool ACentered = true, bool ABorderAndScrollBars = false);
    void Clear();
    void Add(const std::wstring& ALine);
    std::vector<std::wstring> Lines() const { return FLines; }
    std::wstring Text() const;
    // Between BeginUpdate and EndUpdate the memo neither redraws nor takes the lines into its window.
    void BeginUpdate();
    void EndUpdate();

private:
    void Apply();
    std::vector<std::wstring> FLines;
    int FUpdateCount = 0;
};

// A push button. Bound to an action it takes the action's caption, image (from the action list's images), enabled
// and visible state, and a click runs the action; otherwise OnClick runs.
class TButton : public TControl, public TActionLink {
public:
    TButton(TControl* AParent, std::wstring ACaption, bool ATabStop = true, bool AWordWrap = false);
    ~TButton() override;
    std::wstring Caption() const;
    void SetCaption(const std::wstring& ACaption);
    TNotifyEvent OnClick;
    // Runs what a click runs.
    void Click();
    // The image list the button shows its action's image from (that one image), or null.
    HIMAGELIST Images() const noexcept { return FImages.get(); }

protected:
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
    // A push button draws all of itself on WM_PRINTCLIENT, in its current state.
    bool DrawnByHost() const noexcept override { return true; }
    void ActionChanged() override;
    // The action's image is taken again, at the image list's new size.
    void ChangeScale(int ANew, int AOld) override;

private:
    TUniqueHimagelist FImages;
};

// A picture from a 32-bit bitmap resource with alpha (blended over the background), drawn centred; the resource
// may hold the picture in several sizes (VornPictures.h), and the control shows the one for its resolution.
// Windowless: its parent draws it. Its caption, a short description of the picture, is its accessible name; its
// role is a graphic.
class TImage : public TGraphicControl {
public:
    TImage(TControl* AParent, HINSTANCE AInstance, int AResourceId);
    // The size of the picture shown, in the control's pixels.
    int PictureWidth() const noexcept { return FPictureWidth; }
    int PictureHeight() const noexcept { return FPictureHeight; }
    std::wstring Caption() const { return Text(); }
    void SetCaption(const std::wstring& ACaption) { SetText(ACaption); }
    LONG AccessibleRole() const noexcept override;

protected:
    void Paint(HDC ADC, const RECT& AClient) override;
    void ChangeScale(int ANew, int AOld) override;

private:
    void LoadPictureFor(int APixelsPerInch);
    HINSTANCE FInstance;
    int FResourceId;
    TUniqueHbitmap FBitmap;  // premultiplied alpha
    int FPictureWidth = 0, FPictureHeight = 0;
};

// A progress bar from 0 to Max, drawn by the control itself: a flat BarColor fill over BackgroundColor inside a thin
// sunken frame, the same on every theme (a themed common control ignores colours); with high contrast on, the
// system's highlight over the window colour.
class TProgressBar : public TCustomControl {
public:
    explicit TProgressBar(TControl* AParent);
    int Position() const noexcept { return FPosition; }
    // Clamped to 0..Max.
    void SetPosition(int AValue);
    int Max() const noexcept { return FMax; }
    void SetMax(int AValue);
    COLORREF BarColor = RGB(0, 0, 0);
    COLORREF BackgroundColor = RGB(255, 255, 255);

protected:
    void Paint(HDC ADC, const RECT& AClient) override;
    LONG AccessibleRole() const noexcept override;

private:
    int FPosition = 0;
    int FMax = 100;
};

// A round indicator lamp: lit (ColorOn) or unlit (ColorOff); with high contrast on, a disc or a ring in the text
// colour. Windowless: its parent draws it. Its accessible name says what it shows and its state,
// "Caption: TextOn" or "Caption: TextOff" (only the state's text without a caption); its role is static text,
// since the state is in words.
class TLed : public TGraphicControl {
public:
    explicit TLed(TControl* AParent);
    bool Status() const noexcept { return FStatus; }
    void SetStatus(bool AValue);
    const std::wstring& Caption() const noexcept { return FCaption; }
    void SetCaption(std::wstring ACaption);
    const std::wstring& TextOn() const noexcept { return FTextOn; }
    const std::wstring& TextOff() const noexcept { return FTextOff; }
    void SetStatusTexts(std::wstring AOn, std::wstring AOff);
    COLORREF ColorOn = RGB(0, 220, 0);
    COLORREF ColorOff = RGB(150, 30, 30);
    LONG AccessibleRole() const noexcept override;

protected:
    void Paint(HDC ADC, const RECT& AClient) override;

private:
    // The lamp in its colours on a square of ASize pixels (drawn large, to be scaled down).
    void PaintLamp(HDC ADC, int ASize) const;
    void UpdateText();
    bool FStatus = false;
    std::wstring FCaption;
    std::wstring FTextOn = L"on";
    std::wstring FTextOff = L"off";
};

}  // namespace vorn::ui
