// A timer that raises OnTimer on the thread that made it, every Interval milliseconds while Enabled.
#pragma once

#include <windows.h>

#include "VornActions.h"
#include "VornWindow.h"

namespace vorn::ui {

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner = nullptr);
    ~TTimer() override;

    unsigned Interval() const noexcept { return FInterval; }
    void SetInterval(unsigned AMilliseconds);
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool AValue);
    TNotifyEvent OnTimer;

private:
    class TTimerWindow : public TWindow {
    public:
        explicit TTimerWindow(TTimer& AOwner);
        void Create();

    protected:
        LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

    private:
        TTimer& FOwner;
    };
    void Apply();
    unsigned FInterval = 1000;
    bool FEnabled = false;
    TTimerWindow FWindow;
};

}  // namespace vorn::ui
