// The library's clock in a test's hands, so that no test sits out a long time-out.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "pal/clock.h"

namespace ksr::test {

// Replaces the clock for as long as it lives: declare it before whatever starts the library's threads.
class TestClock {
public:
    // At speed 1 it runs like the real one, at 0 it stands still until it is advanced.
    explicit TestClock(unsigned speed = 1) : speed_(speed) { palClockReplace(&face_); }
    ~TestClock() { palClockReplace(nullptr); }

    void advance(Millis duration) {
        const std::lock_guard lock(*mutex_);
        now_ += std::chrono::milliseconds(duration);
    }

    void setSpeed(unsigned speed) {
        const std::lock_guard lock(*mutex_);
        catchUp();
        speed_ = speed;
    }

    void setSecondsSince1970(uint32_t seconds) {
        const std::lock_guard lock(*mutex_);
        epoch_ = std::chrono::seconds(seconds) - catchUp();
    }

    Millis milliseconds() {
        const std::lock_guard lock(*mutex_);
        return static_cast<Millis>(catchUp() / std::chrono::milliseconds(1));
    }

    uint32_t secondsSince1970() {
        const std::lock_guard lock(*mutex_);
        return static_cast<uint32_t>((epoch_ + catchUp()) / std::chrono::seconds(1));
    }

private:
    // What the library reads. It is a member, so that a fixture may derive from the clock: a base's virtual table would
    // change under the library's threads while the fixture is being built.
    struct Face final : Clock {
        explicit Face(TestClock& clock) : works(clock) {}
        Millis milliseconds() override { return works.milliseconds(); }
        uint32_t secondsSince1970() override { return works.secondsSince1970(); }
        TestClock& works;
    };

    std::chrono::nanoseconds catchUp() {
        const auto real = std::chrono::steady_clock::now();
        now_ += (real - lastRead_) * speed_;
        lastRead_ = real;
        return now_;
    }

    // On the heap, where its end is seen. The thread sanitizer does not see a mutex on the stack end, and takes another
    // that is later made in its place for this one: it would join this leaf lock to the pumping lock of a later rig,
    // and report cycles that cannot happen.
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
    unsigned speed_;
    std::chrono::steady_clock::time_point lastRead_ = std::chrono::steady_clock::now();
    std::chrono::nanoseconds now_ = std::chrono::milliseconds(palTimeGetMs());
    std::chrono::nanoseconds epoch_ = std::chrono::seconds(palTimeGetSeconds()) - now_;
    Face face_{*this};
};

}  // namespace ksr::test
