// Holds presents to the display's refresh rate where the display does not:
// a driver that refuses the swap interval, or accepts it and still returns
// from every present at once, would otherwise let an idle screen draw as
// many frames as a core can. Times are microseconds of a monotonic clock.
#pragma once

#include <cstdint>

namespace platform {

class PresentPacer {
public:
    // periodUs: the display's refresh period, 0 turns pacing off. always:
    // every present is paced (the swap interval was refused); otherwise
    // pacing starts once presents are seen returning faster than the display
    // refreshes, and stops when a present is held back by the display again.
    void Configure(uint64_t periodUs, bool always);

    // Called after each present with the times it began and returned; the
    // result is how long to sleep before going on (0: not at all).
    uint64_t AfterPresent(uint64_t beganUs, uint64_t returnedUs);

    bool Pacing() const { return m_period != 0 && (m_always || m_engaged); }

private:
    // Presents in a row that came faster than the display before pacing starts.
    static constexpr int kFastPresents = 8;

    uint64_t m_period = 0;
    bool m_always = false;
    bool m_engaged = false;
    int m_fast = 0;
    uint64_t m_last = 0;     // when the last present returned; 0 before the first
    uint64_t m_deadline = 0; // the earliest time of the next present; 0: none yet
};

} // namespace platform
