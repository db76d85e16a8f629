#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "VornSync.h"
#include "VornSysUtils.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace vorn;

namespace {

// Lets the main thread serve synchronized calls the way the program does: on Windows through its message loop,
// elsewhere through the explicit pump.
void PumpUntil(const std::atomic<bool>& ADone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ADone && std::chrono::steady_clock::now() < deadline) {
#ifdef _WIN32
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
#else
        CheckSynchronize(10);
#endif
    }
}

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override { SetMainThread(); }
};

}  // namespace

TEST_F(SyncTest, WorkerCallsRunOnTheMainThreadAndTheWorkerWaits) {
    const auto mainId = std::this_thread::get_id();
    std::atomic<bool> done{false};
    int ranOnMain = 0, valueSeenAfterReturn = 0, shared = 0;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            Synchronize([&] {
                if (std::this_thread::get_id() == mainId) ++ranOnMain;
                ++shared;
            });
        }
        valueSeenAfterReturn = shared;  // each call finished before Synchronize returned
        done = true;
    });
    PumpUntil(done);
    worker.join();
    EXPECT_EQ(ranOnMain, 50);
    EXPECT_EQ(valueSeenAfterReturn, 50);
    // On the main thread itself the call runs at once.
    bool direct = false;
    Synchronize([&] { direct = true; });
    EXPECT_TRUE(direct);
}

TEST_F(SyncTest, ExceptionsReachTheWaitingWorker) {
    std::atomic<bool> done{false};
    std::wstring message, className;
    std::thread worker([&] {
        try {
            Synchronize([] { throw EConvertError(L"bad input"); });
        } catch (const Exception& e) {
            message = e.Message();
            className = e.ClassName();
        }
        done = true;
    });
    PumpUntil(done);
    worker.join();
    EXPECT_EQ(message, L"bad input");
    EXPECT_EQ(className, L"EConvertError");
}

TEST_F(SyncTest, AfterShutdownWorkersFailInsteadOfHanging) {
    std::atomic<bool> queued{false};
    std::atomic<int> failures{0};
    std::thread worker([&] {
        queued = true;
        try {
            Synchronize([] {});
        } catch (const EInvalidOperation&) {
            ++failures;
        }
        try {
            Synchronize([] {});
        } catch (const EInvalidOperation&) {
            ++failures;
        }
    });
    while (!queued) std::this_thread::yield();
    ShutdownSynchronize();  // the main thread stops pumping without serving the pending call
    worker.join();
    EXPECT_EQ(failures.load(), 2);
    SetMainThread();  // takes calls again for the tests that follow
}
