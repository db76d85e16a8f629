// The main thread of a test serving synchronized calls the way the program does: on Windows through its message
// loop, elsewhere through the explicit pump.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "VornSync.h"

namespace vorn::test {

// Pumps until ADone answers true or 20 seconds have passed; answers ADone's last answer.
inline bool PumpUntil(const std::function<bool()>& ADone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ADone() && std::chrono::steady_clock::now() < deadline) {
#ifdef _WIN32
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        // Between messages the condition and the bound are asked again: workers that post as fast as they are
        // served (many timers of 1 ms) would otherwise keep this loop from ever ending.
        MSG msg;
        while (!ADone() && std::chrono::steady_clock::now() < deadline &&
               ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
#else
        CheckSynchronize(10);
#endif
    }
    return ADone();
}

inline void PumpUntil(const std::atomic<bool>& ADone) {
    PumpUntil([&ADone] { return ADone.load(); });
}

}  // namespace vorn::test
