// How alike two windows of 64 samples are, in integers, so that every build makes the same image.
#pragma once

#include "pal/bytes.h"

namespace ksr {

inline constexpr size_t kWindowSize = 64;
using Window = std::span<const uint8_t, kWindowSize>;

inline Window windowAt(ByteView samples, size_t first) {
    return slice(samples, first, kWindowSize).first<kWindowSize>();
}

// Correlations are squared and scaled to this, which means "the same but for gain and offset".
inline constexpr int kPerfectCorrelation = 16384;
// What two windows without any variation give.
inline constexpr int kFlatCorrelation = 65535;

// The sums over one window or two.
struct WindowStatistics {
    int32_t count = 0;
    int32_t sum = 0;
    int32_t sumOfSquares = 0;

    static WindowStatistics of(Window window);

    // Of the window one sample further on.
    WindowStatistics slid(int leaving, int entering) const {
        return {count, sum + entering - leaving, sumOfSquares + entering * entering - leaving * leaving};
    }
    WindowStatistics operator+(const WindowStatistics& other) const {
        return {count + other.count, sum + other.sum, sumOfSquares + other.sumOfSquares};
    }
    // The variance times the square of the count.
    int32_t spread() const { return count * sumOfSquares - sum * sum; }
};

// The sums over two windows side by side. Adding two gives the comparison of both pairs at once.
struct WindowPair {
    WindowStatistics a;
    WindowStatistics b;
    int32_t dot = 0;

    static WindowPair of(Window first, Window second);

    WindowPair operator+(const WindowPair& other) const { return {a + other.a, b + other.b, dot + other.dot}; }

    // 0 for windows that run against each other.
    int correlation() const;
    // Near 0 when the second window is the first plus a constant.
    int residual() const;
};

int32_t dotProduct(Window a, Window b);

// Rounded down.
uint32_t dliIntSqrt(uint32_t value);

}  // namespace ksr
