// TVornProcessTimer: the elapsed time of a process and, from the share of it that is done,
// an estimate of the time that remains, each also as a short text for a progress window.
#pragma once

#include <cstdint>
#include <string>

#include "VornCommon.h"
#include "VornTypes.h"

namespace vorn {

// A steady clock in days (not the wall clock, so a change of the system time or of daylight saving does not bend
// elapsed times); only differences of its values mean anything.
TDateTime SteadyClockDays();

class TVornProcessTimer : public TVornComponent {
public:
    explicit TVornProcessTimer(TComponent* AOwner = nullptr);

    // Starting (from inactive) sets Current to 0 and the start to now; stopping (from active) also sets Total to 0.
    bool Active() const noexcept { return FActive; }
    void SetActive(bool AValue);

    // Days since the start while active, else 0; stored as read.
    TDateTime ElapsedTime();
    // While active with Current not 0: the elapsed time scaled from Current to Total, less the elapsed time (a
    // straight line; 0 once Current has reached Total), else 0; stored as read.
    TDateTime EstimatedTime();
    // "Calculating..." while there is no estimate yet (inactive, or Current 0); else "Estimated: " with the whole hours
    // ("1 hour " / "N hours ") and minutes ("1 minute " / "N minutes ") that are not 0, or "Less than a minute..."
    // when both are 0.
    std::wstring EstimatedTimeString();
    // "Elapsed: " with the hours ("N hour(s) ") and minutes ("N minute(s) ") that are not 0, and always the seconds
    // ("N seconds ").
    std::wstring ElapsedTimeString();

    std::uint32_t Total() const noexcept { return FTotal; }
    void SetTotal(std::uint32_t AValue) noexcept { FTotal = AValue; }
    std::uint32_t Current() const noexcept { return FCurrent; }
    void SetCurrent(std::uint32_t AValue) noexcept { FCurrent = AValue; }

    // The clock the times are read from (SteadyClockDays unless replaced).
    TNowFunction Clock = SteadyClockDays;

private:
    void Reset();

    bool FActive = false;
    TDateTime FStartTime = 0;
    std::uint32_t FTotal = 0;
    std::uint32_t FCurrent = 0;
    TDateTime FEstimatedTime = 0;
    TDateTime FElapsedTime = 0;
};

}  // namespace vorn
