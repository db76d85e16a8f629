// The application object and the form.
//
// TApplication owns a hidden window of its own that carries the application's title and its task-bar button; the
// main form is owned by it (so the form has no button of its own), as a task-bar entry titled with the application's
// name while the form itself has a different caption. It runs the message loop (with dialog keyboard navigation for
// the active form), idle processing (action updates) and the handler for exceptions that reach a window procedure.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "VornGuiHandles.h"
#include "VornWindow.h"

namespace vorn::ui {

class TForm;
class TImageList;

class TApplication {
public:
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Loads the common controls and creates the application's window. Idempotent.
    void Initialize();
    HWND Handle() const noexcept { return FHandle.get(); }

    const std::wstring& Title() const noexcept { return FTitle; }
    void SetTitle(std::wstring ATitle);

    TForm* MainForm() const noexcept { return FMainForm; }
    // The first form made the main form; closing it ends the message loop.
    void SetMainForm(TForm* AForm) noexcept { FMainForm = AForm; }

    // Shows the main form and runs the message loop until Terminate or WM_QUIT. Returns the exit code.
    int Run(bool AShowMainForm = true);
    void Terminate(int AExitCode = 0);
    bool Terminated() const noexcept { return FTerminated; }
    int ExitCode() const noexcept { return FExitCode; }
    // Handles every message that is waiting, then returns.
    void ProcessMessages();
    // Handles one message, or idles and waits for one.
    void HandleMessage();
    // Runs the idle handlers (action updates).
    void Idle();

    // The application is shown: the task-bar button and the main form exist on screen.
    void ShowApplication();
    // The main form and the task-bar button disappear (a tray icon, if any, stays).
    void HideApplication();
    bool ApplicationVisible() const noexcept;
    void Minimize();
    void Restore();
    bool Minimized() const noexcept;
    // Brings the main form (or the application's window) to the foreground.
    void BringToFront();

    // Called (inside a catch block) for any exception that reaches a window procedure or an idle handler.
    // EAbort is silent; others go to OnException, or to a message box when no handler is set.
    void HandleException() noexcept;
    std::function<void(const std::exception& AException)> OnException;

    // Idle handlers; the returned id removes one.
    int AddIdleHandler(std::function<void()> AHandler);
    void RemoveIdleHandler(int AId) noexcept;

private:
    friend TApplication& Application();
    TApplication() = default;
    static LRESULT CALLBACK AppWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) noexcept;
    bool ProcessMessage();
    // Enter on a push button of the active form presses it; answers whether AMsg was that key.
    static bool PressFocusedButton(HWND AActive, const MSG& AMsg);

    TUniqueHwnd FHandle;
    std::wstring FTitle;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    int FExitCode = 0;
    int FNextIdleId = 1;
    std::vector<std::pair<int, std::function<void()>>> FIdleHandlers;
};

// The one application object of the process.
TApplication& Application();

// A top-level window owned by the application's window: borderless unless a style says otherwise.
class TForm : public TControl {
public:
    // AClassName: the window class of the form (registered on first use).
    TForm(const wchar_t* AClassName, const std::wstring& ACaption, int AClientWidth, int AClientHeight,
          DWORD AStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU, DWORD AExStyle = WS_EX_CONTROLPARENT);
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
