// Helpers of the widget-layer tests: message pumping without the application's loop.
#pragma once

#include <windows.h>

#include <functional>

namespace vorn::ui::test {

// Dispatches every waiting message. Answers whether a WM_QUIT was among them (it is taken off the queue).
inline bool Pump() {
    bool quit = false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return quit;
}

// Pumps messages until ADone answers true or AMaxMs milliseconds have passed; answers ADone's last answer.
// A bound on waiting, not a measurement: the tests never assert on time.
inline bool PumpUntil(const std::function<bool()>& ADone, DWORD AMaxMs = 30000) {
    const ULONGLONG end = ::GetTickCount64() + AMaxMs;
    while (!ADone()) {
        if (::GetTickCount64() > end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    return true;
}

}  // namespace vorn::ui::test
