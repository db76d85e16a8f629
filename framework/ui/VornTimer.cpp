#include "VornTimer.h"

#include <map>
#include <mutex>
#include <utility>

namespace vorn::ui {

namespace {

// The running timers by thread and timer id (a thread timer's id is unique only within its thread). Made once and
// never freed, so that a timer destroyed while the process ends still finds it.
std::mutex& TimersLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::map<std::pair<DWORD, UINT_PTR>, TTimer*>& Timers() {
    static auto* timers = new std::map<std::pair<DWORD, UINT_PTR>, TTimer*>;
    return *timers;
}

}  // namespace

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FThread(::GetCurrentThreadId()) {}

TTimer::~TTimer() { Stop(); }

void TTimer::SetInterval(unsigned AMilliseconds) {
    FInterval = AMilliseconds;
    Apply();
}

void TTimer::SetEnabled(bool AValue) {
    FEnabled = AValue;
    Apply();
}

void TTimer::Stop() noexcept {
    if (!FId) return;
    ::KillTimer(nullptr, FId);  // also takes its WM_TIMER still waiting in the queue
    try {
        std::lock_guard<std::mutex> guard(TimersLock());
        Timers().erase({FThread, FId});
    } catch (...) {
        // A lock that cannot be taken leaves a stale entry, which no tick can reach any more: its timer is gone.
    }
    FId = 0;
}

void TTimer::Apply() {
    Stop();
    if (!FEnabled || FInterval == 0) return;
    const UINT_PTR id = ::SetTimer(nullptr, 0, FInterval, &TTimer::TimerProc);
    if (!id) RaiseLastOSError();
    std::lock_guard<std::mutex> guard(TimersLock());
    Timers()[{FThread, id}] = this;
    FId = id;
}

void CALLBACK TTimer::TimerProc(HWND, UINT, UINT_PTR AId, DWORD) noexcept {
    try {
        TTimer* timer = nullptr;
        {
            std::lock_guard<std::mutex> guard(TimersLock());
            const auto it = Timers().find({::GetCurrentThreadId(), AId});
            if (it != Timers().end()) timer = it->second;
        }
        if (timer && timer->FEnabled && timer->OnTimer) timer->OnTimer(timer);
    } catch (...) {
        // Nothing unwinds through the system's message dispatch.
        if (IWindowHost* host = WindowHost()) host->HandleException();
    }
}

}  // namespace vorn::ui
