// Time. Every time-out, countdown and sleep of the library reads this clock, so a test can replace it.
#pragma once

#include <cstdint>

namespace ksr {

// A duration, or a reading of the millisecond clock. Readings wrap after 49 days: only ever subtract them.
using Millis = uint32_t;
inline constexpr Millis kForever = 0xFFFFFFFF;

Millis palTimeGetMs();
inline Millis palTimeSince(Millis reading) { return palTimeGetMs() - reading; }

// Seconds since 1970.
uint32_t palTimeGetSeconds();

void palSleep(Millis duration);

// The end of a wait that may take several steps.
class Deadline {
public:
    explicit Deadline(Millis timeout) : start_(palTimeGetMs()), timeout_(timeout) {}

    Millis remaining() const {
        if (timeout_ == kForever) return kForever;
        const Millis elapsed = palTimeSince(start_);
        return elapsed < timeout_ ? timeout_ - elapsed : 0;
    }
    bool passed() const { return remaining() == 0; }

private:
    Millis start_;
    Millis timeout_;
};

// A stand-in for the system's clocks. It is read from every thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Millis milliseconds() = 0;
    virtual uint32_t secondsSince1970() = 0;
};

// Null brings the system's clocks back. The clock must outlive every thread that may read it.
void palClockReplace(Clock* clock);

// How long a thread may really block while `remaining` is left of its wait: all of it, unless the clock was replaced
// and may jump.
Millis palClockRealWait(Millis remaining);

}  // namespace ksr
