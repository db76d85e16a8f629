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
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    unsigned Interval() const noexcept { return FInterval; }
    void SetInterval(unsigned AMilliseconds);
    bool Enabled() const noexcept { return FEnabled; }
    void SetEnabled(bool AValue);
    TNotifyEvent OnTimer;

private:
    // A thread timer (no window of its own: a window costs its creation, under Wine some forty calls to the window
    // server), whose WM_TIMER the thread's message loop, or any modal loop, dispatches to TimerProc.
    static void CALLBACK TimerProc(HWND AWnd, UINT AMsg, UINT_PTR AId, DWORD ATime) noexcept;
    void Apply();
    void Stop() noexcept;
    unsigned FInterval = 1000;
    bool FEnabled = false;
    UINT_PTR FId = 0;
    DWORD FThread = 0;
};

}  // namespace vorn::ui
