// The end of the process-wide log: after its release VornLog returns nullptr and every routine, base-class method
// and framework exception does nothing, also while other threads are logging and during static destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LogTestSupport.h"
#include "VornLog.h"
#include "VornTypes.h"

using namespace vorn;

namespace {

class TLate : public TVornObject {};

// Destroyed during static destruction, after the test released the log: its logging must find nothing.
struct LateLogger {
    ~LateLogger() {
        TLate late;
        late.Error(L"during static destruction", 1);
        late.Log(L"during static destruction", true);
        LogError(nullptr, L"during static destruction", 2);
        StartLog(L"Late", logDebug, false, false, false, false, L"", L"127.0.0.1", 9);
        if (VornLog() != nullptr) std::_Exit(3);
    }
} GLateLogger;

}  // namespace

TEST(LogRelease, AfterReleaseNothingIsLoggedAnywhere) {
    logtest::UdpCollector collector;
    StartLog(L"Release", logDebug, true, false, false, false, L"", L"127.0.0.1", collector.Port());
    ASSERT_NE(VornLog(), nullptr);
    ASSERT_TRUE(VornLog()->Active());

    // Threads log through every path while the log is released under them.
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t]() noexcept {
            TLate obj;
            while (!stop) {
                LogMessage(&obj, L"message " + std::to_wstring(t));
                obj.Warning(L"warning");
                LogException(&obj, Exception(L"failure"), L"while releasing");
                ++calls;
            }
        });
    }
    while (calls < 200) std::this_thread::yield();
    ReleaseVornLog();
    EXPECT_EQ(VornLog(), nullptr);
    const long after = calls;
    while (calls < after + 200) std::this_thread::yield();
    stop = true;
    for (auto& t : threads) t.join();

    collector.ReceiveAll(200);
    TLate obj;
    obj.Error(L"after release", 1);
    EXPECT_EQ(EVornException(L"Bad value", &obj, true).Message(), L"Bad value");
    LogMessage(nullptr, L"after release", true);
    StartLog(L"Again", logDebug, true, false, false, false, L"", L"127.0.0.1", collector.Port());
    ConfigureLog(logDebug, true, false, false, false, L"", L"127.0.0.1", collector.Port());
    EXPECT_EQ(VornLog(), nullptr);
    EXPECT_EQ(collector.Receive(300), "<timeout>");
    ReleaseVornLog();  // a second release does nothing
}
