// On Windows a queued call wakes the main thread with a message to a hidden message-only window created on it;
// the window procedure runs the pending calls, so the program's message loop and any modal loop serve them.
#include "VornSync.h"

#include <windows.h>

namespace vorn {
namespace detail {
void RecordMainThread();
}

namespace {

constexpr UINT WM_VORN_SYNCHRONIZE = WM_APP + 0x5A1;
HWND gSyncWindow = nullptr;

LRESULT CALLBACK SyncWindowProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) noexcept {
    if (AMsg == WM_VORN_SYNCHRONIZE) {
        try {
            CheckSynchronize(0);  // the calls' own exceptions go back to their callers
        } catch (...) {
            // Only the queue's lock can fail here, and nobody on this side could be told; a waiting worker is
            // answered by the synchronisation's shutdown at the latest.
        }
        return 0;
    }
    return ::DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

}  // namespace

void SetMainThread() {
    detail::RecordMainThread();
    if (gSyncWindow) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = SyncWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VornSynchronizeWindow";
    ::RegisterClassW(&wc);
    // A pop-up: a window of the default (overlapped) style has its size checked against the monitor's on creation,
    // under Wine some eighteen calls to the window server for a window that is never shown.
    gSyncWindow = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                    nullptr);
    HWND target = gSyncWindow;
    detail::SetWakeMainThread([target] { ::PostMessageW(target, WM_VORN_SYNCHRONIZE, 0, 0); });
}

}  // namespace vorn
