// Repeatable random numbers. Unlike the standard distributions, these are the same with every compiler and library.
#pragma once

#include <cstdint>

namespace ksr::sim {

// SplitMix64. Draw each number in a statement of its own: compilers evaluate arguments in different orders.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint32_t next() {
        uint64_t mixed = state_ += 0x9E3779B97F4A7C15;
        mixed = (mixed ^ mixed >> 30) * 0xBF58476D1CE4E5B9;
        mixed = (mixed ^ mixed >> 27) * 0x94D049BB133111EB;
        return static_cast<uint32_t>((mixed ^ mixed >> 31) >> 32);
    }

    uint32_t below(uint32_t limit) { return static_cast<uint32_t>(uint64_t{next()} * limit >> 32); }

    float between(float low, float high) {
        constexpr uint32_t kSteps = 1 << 24;
        return low + (high - low) * static_cast<float>(below(kSteps)) / kSteps;
    }
    float within(float size) { return between(-size, size); }

private:
    uint64_t state_;
};

}  // namespace ksr::sim
