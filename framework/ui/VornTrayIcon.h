// The notification-area (tray) icon: an icon with a hint, a popup menu on the context click, a double-click event.
// It uses the version 4 behaviour of the shell, is removed when it is destroyed, and adds itself again when the
// task bar is re-created (Explorer restarted), which the shell announces with the "TaskbarCreated" message.
// The shell talks to it through the application's window when it can have that (IWindowHost::HookMessages),
// otherwise through a hidden top-level window of its own.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>

#include "VornActions.h"
#include "VornGuiHandles.h"
#include "VornWindow.h"

namespace vorn::ui {

class TTrayIcon : public TComponent, private IMessageHook {
public:
    explicit TTrayIcon(TComponent* AOwner = nullptr);
    ~TTrayIcon() override;

    // Takes a copy of AIcon (the caller keeps its own).
    void SetIcon(HICON AIcon);
    // Takes AIcon itself, sparing the copy (an icon copy is some thirty calls to the window server under Wine).
    void TakeIcon(TUniqueHicon AIcon);
    const std::wstring& Hint() const noexcept { return FHint; }
    // The shell shows at most 127 characters; a longer hint is cut.
    void SetHint(std::wstring AHint);
    bool Active() const noexcept { return FActive; }
    void SetActive(bool AValue);
    // Whether the shell holds the icon now (its last add or modify succeeded).
    bool Shown() const noexcept { return FShown; }

    TPopupMenu* PopupMenu = nullptr;
    std::function<void(TObject* ASender, TMouseButton AButton)> OnDblClick;

    // The window that receives the shell's notifications, and the icon's id: together they name the icon.
    HWND Handle() const noexcept { return FHostWindow ? FHostWindow : FWindow.Handle(); }
    static constexpr UINT IconId = 1;
    static constexpr UINT CallbackMessage = WM_APP + 1;
    // The registered "TaskbarCreated" message.
    static UINT TaskbarCreatedMessage();

    // Shows the popup menu at a screen position.
    void ShowPopup(int AX, int AY);

private:
    class TTrayWindow : public TWindow {
    public:
        explicit TTrayWindow(TTrayIcon& AOwner) : FOwner(AOwner) {}
        void Create();

    protected:
        LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

    private:
        TTrayIcon& FOwner;
    };
    // The shell's notifications and "TaskbarCreated", whichever window hears them.
    bool HookedMessage(UINT AMsg, WPARAM AWParam, LPARAM ALParam, LRESULT& AResult) override;
    NOTIFYICONDATAW Data(UINT AFlags) const;
    void Add();
    void Modify();
    void Remove() noexcept;

    TTrayWindow FWindow;       // made only when the application's window cannot be had
    HWND FHostWindow = nullptr;  // the application's window, while this icon hooks it
    TUniqueHicon FIcon;
    std::wstring FHint;
    bool FActive = false;
    bool FShown = false;
};

}  // namespace vorn::ui
