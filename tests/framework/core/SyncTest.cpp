#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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
    std::thread worker([&]() noexcept {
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
    std::thread worker([&]() noexcept {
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
    std::thread worker([&]() noexcept {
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

namespace {

// Set by a thread-local object's destructor, which runs after the thread's body has returned, as the thread ends.
std::atomic<bool> gThreadLocalDestroyed{false};

struct TSlowThreadLocal {
    bool Used = false;
    ~TSlowThreadLocal() {
        if (!Used) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gThreadLocalDestroyed = true;
    }
};

thread_local TSlowThreadLocal tSlow;

}  // namespace

TEST(SelfEndingThreadTest, TheWaitEndsOnlyWhenTheThreadsAreGoneAndSaysWhetherTheyAllWent) {
    // A thread whose body has returned is still on its way out: the wait outlasts its thread-local destructors.
    gThreadLocalDestroyed = false;
    std::atomic<bool> bodyReturned{false};
    StartSelfEndingThread([&] {
        tSlow.Used = true;
        bodyReturned = true;
    });
    EXPECT_TRUE(WaitForSelfEndingThreads(std::chrono::seconds(10)));
    EXPECT_TRUE(bodyReturned);
    EXPECT_TRUE(gThreadLocalDestroyed);

    // A body that does not return within the time: the wait says so, and a later wait still finds the thread.
    std::atomic<bool> release{false}, ended{false};
    StartSelfEndingThread([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ended = true;
    });
    StartSelfEndingThread([] { throw std::runtime_error("left the body"); });  // swallowed; the thread ends
    EXPECT_FALSE(WaitForSelfEndingThreads(std::chrono::milliseconds(50)));
    EXPECT_FALSE(ended);
    release = true;
    EXPECT_TRUE(WaitForSelfEndingThreads(std::chrono::seconds(10)));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WaitForSelfEndingThreads(std::chrono::milliseconds(0)));
}
