#include "VornProcessTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vorn {

namespace {

// Whole hours (beyond 23 when the time is that long), minutes and seconds of a span of days, to the millisecond.
struct TSpan {
    long long Hours, Minutes, Seconds;
};

TSpan SplitSpan(TDateTime ADays) {
    const long long ms = ADays > 0 ? std::llround(ADays * MSecsPerDay) : 0;
    return {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60};
}

}  // namespace

TDateTime SteadyClockDays() {
    using namespace std::chrono;
    return duration<double, std::ratio<86400>>(steady_clock::now().time_since_epoch()).count();
}

TVornProcessTimer::TVornProcessTimer(TComponent* AOwner) : TVornComponent(AOwner) { FStartTime = Clock(); }

void TVornProcessTimer::Reset() {
    FStartTime = Clock();
    FEstimatedTime = 0;
    FElapsedTime = 0;
    FCurrent = 0;
}

void TVornProcessTimer::SetActive(bool AValue) {
    if (AValue == FActive) return;
    Reset();
    if (!AValue) FTotal = 0;
    FActive = AValue;
}

TDateTime TVornProcessTimer::ElapsedTime() {
    FElapsedTime = FActive ? Clock() - FStartTime : 0;
    return FElapsedTime;
}

TDateTime TVornProcessTimer::EstimatedTime() {
    if (!FActive || FCurrent == 0) {
        FEstimatedTime = 0;
        return 0;
    }
    // One reading of the clock for both terms, so that a process at its end estimates no time, not a negative one.
    const TDateTime elapsed = ElapsedTime();
    FEstimatedTime = std::max(0.0, elapsed / FCurrent * FTotal - elapsed);
    return FEstimatedTime;
}

std::wstring TVornProcessTimer::EstimatedTimeString() {
    const TDateTime estimate = EstimatedTime();
    if (!FActive || FCurrent == 0) return L"Calculating...";
    const TSpan span = SplitSpan(estimate);
    if (span.Hours == 0 && span.Minutes == 0) return L"Less than a minute...";
    std::wstring text = L"Estimated: ";
    if (span.Hours != 0) text += IntToStr(span.Hours) + (span.Hours == 1 ? L" hour " : L" hours ");
    if (span.Minutes != 0) text += IntToStr(span.Minutes) + (span.Minutes == 1 ? L" minute " : L" minutes ");
    return text;
}

std::wstring TVornProcessTimer::ElapsedTimeString() {
    const TSpan span = SplitSpan(ElapsedTime());
    std::wstring text = L"Elapsed: ";
    if (span.Hours != 0) text += IntToStr(span.Hours) + L" hour(s) ";
    if (span.Minutes != 0) text += IntToStr(span.Minutes) + L" minute(s) ";
    return text + IntToStr(span.Seconds) + L" seconds ";
}

}  // namespace vorn
