#pragma once
// Time sources. Classes with schedules take a Clock so tests can move time by hand.

#include <cstdint>

class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds of a monotonic clock (the tick count).
    virtual int64_t NowMs() const = 0;
};

// The steady clock.
Clock& SystemClock();

// Millisecond tick of the steady clock.
int64_t GetTickCountMs();
