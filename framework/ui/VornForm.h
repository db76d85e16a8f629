// TForm: a top-level window of the widget layer, owned by the host's window (the application's), with a modal
// loop of its own and the scaling to its monitor's resolution. It reaches the application only through the
// widget layer's host (IWindowHost), so that the forms do not depend on the application that runs them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "VornWindow.h"

namespace vorn::ui {

class TImageList;

// Where a form's window is made: at the screen's top left (a form that places itself later), or at the centre of the
// primary screen, (screen width div 2) - (window width div 2) and the same for the height, never above or left of it.
enum class TFormPosition { poDesigned, poScreenCenter };

// A top-level window owned by the application's window: borderless unless a style says otherwise.
class TForm : public TControl {
public:
    // AClassName: the window class of the form (registered on first use). A form that centres itself is best made
    // at the centre: its first move is then no move (a window that moves costs a call to the window server, and
    // under Wine one to the X server).
    TForm(const wchar_t* AClassName, const std::wstring& ACaption, int AClientWidth, int AClientHeight,
          DWORD AStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU, DWORD AExStyle = WS_EX_CONTROLPARENT,
          TFormPosition APosition = TFormPosition::poDesigned);
    ~TForm() override;

    std::wstring Caption() const;
    void SetCaption(const std::wstring& ACaption);
    int ClientWidth() const;
    int ClientHeight() const;

    void Show();
    void Hide();
    // Asks OnCloseQuery; when it agrees, the main form ends the application, another form hides (a modal form ends
    // its modal loop with mrCancel).
    void Close();
    // Shows the form modally: the application's other windows are disabled until ModalResult is set (a button or
    // Close sets it), then the form hides and the result is answered. Ends early with mrCancel when the
    // application terminates.
    int ShowModal();
    int ModalResult = 0;  // mrNone while the modal loop runs
    bool Modal() const noexcept { return FModal; }
    bool CloseQuery();
    void BringToFront();
    bool Active() const noexcept { return ::GetActiveWindow() == Handle(); }

    // Scales the form, laid out for 96 pixels per inch, to the resolution of the monitor it is on. A form calls
    // it once its controls exist; afterwards the form follows its monitor by itself (WM_DPICHANGED), keeping its
    // client area's size in inches.
    void ScaleForCurrentDpi();
    // An image list that the form keeps at its resolution: scaled before the controls, so that the buttons that
    // show its images take them at the new size.
    void AddScaledImageList(TImageList& AImages);
    // Called after the form has followed a change of its monitor's resolution.
    std::function<void(TObject* ASender, int AOldPixelsPerInch, int ANewPixelsPerInch)> OnDpiChanged;

    std::function<void(TObject* ASender)> OnActivate;
    std::function<void(TObject* ASender, bool& ACanClose)> OnCloseQuery;

protected:
    LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
    void ChangeScale(int ANew, int AOld) override;
    // The client area: a form's controls sit inside its frame and caption, not on them.
    RECT AlignRect() const override;

private:
    // The window size whose client area is this form's client area scaled to APixelsPerInch.
    SIZE WindowSizeForPPI(int APixelsPerInch) const;

    HWND FLastFocus = nullptr;
    bool FModal = false;
    std::vector<TImageList*> FScaledImageLists;
};

// Results of a modal form.
enum TModalResult { mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrAbort = IDABORT, mrYes = IDYES, mrNo = IDNO };

}  // namespace vorn::ui
