/*
 * Checks a process timer's texts and counts on simulated time. TimerOnClock feeds the timer a
 * clock counted in days, which Pass advances by seconds, so no test really waits. The first test
 * runs each table row through a new timer; the second takes one timer through a start, a repeated
 * start and a stop. The current count must be set after activation, because starting zeroes it
 * while keeping the total.
 */
#include "VornProcessTimer.h"

#include <gtest/gtest.h>

using namespace vorn;

namespace {

// A timer on a clock the test moves.
struct TimerOnClock {
    // The lambda holds this, so the timer reads Now afresh at each call and the object must stay
    // where it was built.
    TimerOnClock() { Timer.Clock = [this] { return Now; }; }
    void Pass(double ASeconds) { Now += ASeconds / SecsPerDay; }
    TDateTime Now = 2.5;
    TVornProcessTimer Timer;
};

TEST(ProcessTimer, TextsAtTheMomentsThatMatter) {
    struct Case {
        double Seconds;
        std::uint32_t Current;
        std::wstring Estimated;
        std::wstring Elapsed;
    };
    // The estimate is elapsed time × remaining / done: 600 s at 25 of 100 gives 600 × 75 / 25 =
    // 1800 s, the 30 minutes expected. With nothing done there is no rate to project, hence
    // "Calculating...".
    const Case cases[] = {
        {0, 0, L"Calculating...", L"Elapsed: 0 seconds "},
        {12, 0, L"Calculating...", L"Elapsed: 12 seconds "},
        {30, 50, L"Less than a minute...", L"Elapsed: 30 seconds "},
        {65, 50, L"Estimated: 1 minute ", L"Elapsed: 1 minute(s) 5 seconds "},
        {600, 25, L"Estimated: 30 minutes ", L"Elapsed: 10 minute(s) 0 seconds "},
        {3600, 50, L"Estimated: 1 hour ", L"Elapsed: 1 hour(s) 0 seconds "},
        {3 * 3600 + 61, 50, L"Estimated: 3 hours 1 minute ", L"Elapsed: 3 hour(s) 1 minute(s) 1 seconds "},
        {30 * 3600, 50, L"Estimated: 30 hours ", L"Elapsed: 30 hour(s) 0 seconds "},  // beyond a day
        {90, 100, L"Less than a minute...", L"Elapsed: 1 minute(s) 30 seconds "},      // done: nothing remains
    };
    for (const Case& c : cases) {
        TimerOnClock t;
        t.Timer.SetTotal(100);
        t.Timer.SetActive(true);
        t.Pass(c.Seconds);
        t.Timer.SetCurrent(c.Current);
        EXPECT_EQ(t.Timer.EstimatedTimeString(), c.Estimated) << c.Seconds << " s at " << c.Current;
        EXPECT_EQ(t.Timer.ElapsedTimeString(), c.Elapsed) << c.Seconds << " s";
    }
}

TEST(ProcessTimer, StartingAndStoppingResetTheCounts) {
    TimerOnClock t;
    EXPECT_EQ(t.Timer.ElapsedTime(), 0) << "inactive after creation";
    t.Timer.SetTotal(200);
    t.Timer.SetCurrent(5);
    t.Timer.SetActive(true);
    EXPECT_EQ(t.Timer.Current(), 0u);
    EXPECT_EQ(t.Timer.Total(), 200u) << "starting keeps the total";
    t.Pass(40);
    t.Timer.SetCurrent(50);
    EXPECT_NEAR(t.Timer.EstimatedTime() * SecsPerDay, 120, 1e-6);  // 40 s for a quarter: 120 s to go
    EXPECT_NEAR(t.Timer.ElapsedTime() * SecsPerDay, 40, 1e-6);
    t.Timer.SetActive(true);  // already active: nothing restarts
    EXPECT_NEAR(t.Timer.ElapsedTime() * SecsPerDay, 40, 1e-6);
    t.Timer.SetActive(false);
    EXPECT_EQ(t.Timer.Total(), 0u);
    EXPECT_EQ(t.Timer.Current(), 0u);
    EXPECT_EQ(t.Timer.EstimatedTime(), 0);
    EXPECT_EQ(t.Timer.EstimatedTimeString(), L"Calculating...");
}

}  // namespace
