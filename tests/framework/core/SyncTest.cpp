#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PumpSupport.h"
#include "VornSync.h"
#include "VornSysUtils.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace vorn;
using vorn::test::PumpUntil;

namespace {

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
