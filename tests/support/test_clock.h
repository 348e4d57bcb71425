// The library's clock in a test's hands, so that no test sits out a long time-out.
#pragma once

#include <chrono>
#include <mutex>

#include "pal/clock.h"

namespace ksr::test {

// Replaces the clock for as long as it lives: declare it before whatever starts the library's threads.
class TestClock : public Clock {
public:
    // At speed 1 it runs like the real one, at 0 it stands still until it is advanced.
    explicit TestClock(unsigned speed = 1) : speed_(speed) { palClockReplace(this); }
    ~TestClock() override { palClockReplace(nullptr); }

    void advance(Millis duration) {
        const std::lock_guard lock(mutex_);
        now_ += std::chrono::milliseconds(duration);
    }

    void setSpeed(unsigned speed) {
        const std::lock_guard lock(mutex_);
        catchUp();
        speed_ = speed;
    }

    void setSecondsSince1970(uint32_t seconds) {
        const std::lock_guard lock(mutex_);
        epoch_ = std::chrono::seconds(seconds) - catchUp();
    }

    Millis milliseconds() override {
        const std::lock_guard lock(mutex_);
        return static_cast<Millis>(catchUp() / std::chrono::milliseconds(1));
    }

    uint32_t secondsSince1970() override {
        const std::lock_guard lock(mutex_);
        return static_cast<uint32_t>((epoch_ + catchUp()) / std::chrono::seconds(1));
    }

private:
    std::chrono::nanoseconds catchUp() {
        const auto real = std::chrono::steady_clock::now();
        now_ += (real - lastRead_) * speed_;
        lastRead_ = real;
        return now_;
    }

    std::mutex mutex_;
    unsigned speed_;
    std::chrono::steady_clock::time_point lastRead_ = std::chrono::steady_clock::now();
    std::chrono::nanoseconds now_ = std::chrono::milliseconds(palTimeGetMs());
    std::chrono::nanoseconds epoch_ = std::chrono::seconds(palTimeGetSeconds()) - now_;
};

}  // namespace ksr::test
