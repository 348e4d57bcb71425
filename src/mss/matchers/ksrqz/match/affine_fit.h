// The transform that carries one view's minutiae onto another's, and its least-squares fit. Positions are counted from
// each view's centroid.
#pragma once

#include <optional>

#include "mss/matchers/ksrqz/context.h"
#include "mss/matchers/ksrqz/geometry.h"

namespace ksr::m3 {

// In Q8 for comparisons, in Q12 for alignment data.
struct AffineTransform {
    int32_t a11 = 0;
    int32_t a12 = 0;
    int32_t a21 = 0;
    int32_t a22 = 0;
    Point translation;

    bool operator==(const AffineTransform&) const = default;
};

// For a Q8 transform.
constexpr Point transformPoint(const AffineTransform& t, Point p) {
    return Point{roundedShift(t.a11 * p.x + t.a12 * p.y, 8), roundedShift(t.a21 * p.x + t.a22 * p.y, 8)} +
           t.translation;
}

// Whether skin could stretch so: both scale factors of the matrix lie within those that `squaredNorm` stands for.
bool isNearSimilarity(const AffineTransform& transform, int fractionBits, NormRange squaredNorm);

// Running sums over pairs of points, so that dropping a pair costs no more than adding one.
class AffineFit {
public:
    void add(Point from, Point to) { accumulate(from, to, 1); }
    void remove(Point from, Point to) { accumulate(from, to, -1); }

    // In Q8, for at least one pair. Nothing when the points are too nearly in line.
    std::optional<AffineTransform> solve() const;

private:
    // A column of the normal equations: the sums of a value times 256, times x and times y of the first points.
    struct Moments {
        int64_t one = 0;
        int64_t x = 0;
        int64_t y = 0;

        void add(int64_t value, Point from);
        Moments mean(int64_t count) const;
        int64_t dot(const Moments& other) const { return one * other.one + x * other.x + y * other.y; }
        Moments cross(const Moments& other) const;
    };

    void accumulate(Point from, Point to, int sign);

    int64_t count_ = 0;
    Moments one_;
    Moments fromX_;
    Moments fromY_;
    Moments toX_;
    Moments toY_;
};

}  // namespace ksr::m3
