/*
 * Tests a timer that waits on a thread of its own but runs its handler on the main thread. The
 * test's thread plays the main thread: ticks arrive while it is inside PumpUntil, which pumps
 * until a condition holds or a time bound is reached. A timer is ended by Terminate, and its end
 * is observed through the count of running timer threads, as the tests neither join nor delete it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "PumpSupport.h"
#include "VornSync.h"
#include "VornTypes.h"

using namespace vorn;
using vorn::test::PumpUntil;

namespace {

class ThreadTimerTest : public ::testing::Test {
protected:
    // The thread running the test must be made the main thread before a timer is created, because
    // the ticks are expected on it.
    void SetUp() override { SetMainThread(); }
    // Every timer thread of a test has ended by its end.
    void TearDown() override {
        EXPECT_TRUE(PumpUntil([] { return TVornThreadTimer::RunningThreads() == 0; }));
    }
};

TEST_F(ThreadTimerTest, TicksOnTheMainThreadFromTheStartUntilTerminated) {
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> callers;
    // Plain variables are enough here, since the handler runs on this same thread during the
    // pumping.
    TObject* sender = nullptr;
    TVornThreadTimer* timer = TVornThreadTimer::Create(
        [&](TObject* ASender) {
            callers.push_back(std::this_thread::get_id());
            sender = ASender;
        },
        20);
    ASSERT_TRUE(PumpUntil([&] { return callers.size() >= 3; }));
    EXPECT_EQ(sender, timer);
    EXPECT_TRUE(timer->Active());
    timer->Terminate();
    // After Terminate the pointer is not used again; the thread count shows when the timer has
    // ended.
    timer = nullptr;
    ASSERT_TRUE(PumpUntil([] { return TVornThreadTimer::RunningThreads() == 0; }));
    for (const auto& id : callers) EXPECT_EQ(id, mainThread);
}

TEST_F(ThreadTimerTest, TerminateCutsALongPauseShort) {
    // An hour's pause: if Terminate waited for it, the thread would outlive the pump's bound and the test fail.
    std::atomic<int> ticks{0};
    TVornThreadTimer* timer = TVornThreadTimer::Create([&](TObject*) { ++ticks; }, 3600 * 1000);
    ASSERT_TRUE(PumpUntil([&] { return ticks.load() == 1; })) << "the first tick comes right after the start";
    timer->Terminate();
    EXPECT_TRUE(PumpUntil([] { return TVornThreadTimer::RunningThreads() == 0; }));
    EXPECT_EQ(ticks.load(), 1);
}

TEST_F(ThreadTimerTest, HandlerMayTerminateItsOwnTimerAndMayFail) {
    int ticks = 0;
    TVornThreadTimer* timer = nullptr;
    timer = TVornThreadTimer::Create(
        [&](TObject* ASender) {
            ++ticks;
            if (ticks < 3) throw std::runtime_error("handler failure");  // swallowed; the ticks go on
            // The first two ticks throw and the third ends the timer from inside its own handler,
            // so exactly three are counted.
            static_cast<TVornThreadTimer*>(ASender)->Terminate();
        },
        5);
    EXPECT_TRUE(PumpUntil([] { return TVornThreadTimer::RunningThreads() == 0; }));
    EXPECT_EQ(ticks, 3);
    (void)timer;
}

TEST_F(ThreadTimerTest, ManyTimersStartAndEndTogether) {
    std::atomic<int> ticks{0};
    std::vector<TVornThreadTimer*> timers;
    for (int i = 0; i < 20; ++i) timers.push_back(TVornThreadTimer::Create([&](TObject*) { ++ticks; }, 1));
    ASSERT_TRUE(PumpUntil([&] { return ticks.load() >= 100; }));
    for (TVornThreadTimer* t : timers) t->Terminate();
    // The handlers refer to local variables of the test, so the timers must have ended before it
    // returns.
    EXPECT_TRUE(PumpUntil([] { return TVornThreadTimer::RunningThreads() == 0; }));
}

}  // namespace
