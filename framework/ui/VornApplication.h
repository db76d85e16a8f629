// The application object.
//
// TApplication owns a hidden window of its own that carries the application's title and its task-bar button; the
// main form is owned by it (so the form has no button of its own), as a task-bar entry titled with the application's
// name while the form itself has a different caption. A tray icon hears the shell through that window too. It runs
// the message loop (with dialog keyboard navigation for the active form), idle processing (action updates) and the
// handler for exceptions that reach a window procedure.
// It is the widget layer's host (IWindowHost): the windows, actions and forms below it reach it only through that.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "VornForm.h"
#include "VornGuiHandles.h"
#include "VornWindow.h"

namespace vorn::ui {

class TApplication final : public IWindowHost {
public:
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Loads the common controls and creates the application's window. Idempotent.
    void Initialize();
    HWND Handle() const noexcept override { return FHandle.get(); }
    HWND OwnerWindow() override {
        Initialize();
        return FHandle.get();
    }

    const std::wstring& Title() const noexcept { return FTitle; }
    void SetTitle(std::wstring ATitle);

    TForm* MainForm() const noexcept override { return FMainForm; }
    // The first form made the main form; closing it ends the message loop.
    void SetMainForm(TForm* AForm) noexcept override { FMainForm = AForm; }

    // Shows the main form and runs the message loop until Terminate or WM_QUIT. Returns the exit code.
    int Run(bool AShowMainForm = true);
    void Terminate(int AExitCode = 0) override;
    bool Terminated() const noexcept override { return FTerminated; }
    // The loop may run again after it ended (for a process that makes its windows one after the other, as tests
    // do): Terminated answers false until the next Terminate or WM_QUIT.
    void ClearTerminated() noexcept { FTerminated = false; }
    int ExitCode() const noexcept { return FExitCode; }
    // Handles every message that is waiting, then returns.
    void ProcessMessages();
    // Handles one message, or idles and waits for one.
    void HandleMessage() override;
    // Runs the idle handlers (action updates).
    void Idle();

    // The application is shown: the task-bar button and the main form exist on screen.
    void ShowApplication();
    // The main form and the task-bar button disappear (a tray icon, if any, stays).
    void HideApplication();
    bool ApplicationVisible() const noexcept;
    void Minimize() override;
    void Restore();
    bool Minimized() const noexcept;
    // Brings the main form (or the application's window) to the foreground.
    void BringToFront();

    // Called (inside a catch block) for any exception that reaches a window procedure or an idle handler.
    // EAbort is silent; others go to OnException, or to a message box when no handler is set.
    void HandleException() noexcept override;
    std::function<void(const std::exception& AException)> OnException;

    // One hook hears the application window's messages first (the tray icon's notifications come there); the
    // window is made for it when it does not exist yet (Initialize).
    HWND HookMessages(IMessageHook* AHook) noexcept override;
    void UnhookMessages(IMessageHook* AHook) noexcept override;

    // Idle handlers; the returned id removes one.
    int AddIdleHandler(std::function<void()> AHandler) override;
    void RemoveIdleHandler(int AId) noexcept override;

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
    IMessageHook* FMessageHook = nullptr;
};

// The one application object of the process.
TApplication& Application();

}  // namespace vorn::ui
