#include "pal/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace ksr {
namespace {

std::atomic<Clock*> replacement = nullptr;

template <class Unit, class SystemClock>
uint32_t read() {
    return static_cast<uint32_t>(std::chrono::duration_cast<Unit>(SystemClock::now().time_since_epoch()).count());
}

}  // namespace

Millis palTimeGetMs() {
    Clock* const clock = replacement;
    return clock ? clock->milliseconds() : read<std::chrono::milliseconds, std::chrono::steady_clock>();
}

uint32_t palTimeGetSeconds() {
    Clock* const clock = replacement;
    return clock ? clock->secondsSince1970() : read<std::chrono::seconds, std::chrono::system_clock>();
}

void palSleep(Millis duration) {
    const Deadline deadline(duration);
    while (const Millis remaining = deadline.remaining()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(palClockRealWait(remaining)));
    }
}

void palClockReplace(Clock* clock) { replacement = clock; }

Millis palClockRealWait(Millis remaining) { return replacement ? std::min<Millis>(remaining, 1) : remaining; }

}  // namespace ksr
