/*
 * Fits an affine transform to pairs of points by least squares, and tests whether a matrix scales
 * within given limits. Pairs reach the sums through accumulate(), with sign 1 or -1; solve()
 * averages the sums and divides cross products of their columns by the determinant. The sums are
 * exact integers, so a removal cancels its addition completely, provided that the same two points
 * are passed.
 */
#include "mss/matchers/ksrqz/match/affine_fit.h"

#include <limits>

namespace ksr::m3 {
namespace {

constexpr int64_t kOne = 256;
constexpr int64_t kSmallestDeterminant = 128;

}  // namespace

bool isNearSimilarity(const AffineTransform& transform, int fractionBits, NormRange squaredNorm) {
    const int64_t a11 = transform.a11;
    const int64_t a12 = transform.a12;
    const int64_t a21 = transform.a21;
    const int64_t a22 = transform.a22;
    if (std::max({std::abs(a11), std::abs(a12), std::abs(a21), std::abs(a22)}) > 2 << fractionBits) return false;

    // For the scale factors s and t, the norm is s^2 + t^2 and the imbalance is (s^2 - t^2)^2.
    const int64_t norm = square(a11) + square(a12) + square(a21) + square(a22);
    if (norm < squaredNorm.minimum || norm > squaredNorm.maximum) return false;
    const int64_t imbalance = roundedShift(square(a11 - a22) + square(a12 + a21), fractionBits) *
                              roundedShift(square(a11 + a22) + square(a21 - a12), fractionBits);
    // The two factors above are (s - t)^2 and (s + t)^2. An imbalance within the squared margin
    // puts both s^2 and t^2 between half the minimum and half the maximum. The Q8 identity has
    // norm 2 * 256^2 = 131072 and imbalance 0.
    const int64_t margin = std::min(norm - squaredNorm.minimum, squaredNorm.maximum - norm);
    return imbalance <= square(roundedShift(margin, fractionBits));
}

void AffineFit::Moments::add(int64_t value, Point from) {
    one += value * kOne;
    x += value * from.x;
    y += value * from.y;
}

AffineFit::Moments AffineFit::Moments::mean(int64_t count) const {
    return {roundedShift(one / count, 4), roundedShift(x / count, 4), roundedShift(y / count, 4)};
}

AffineFit::Moments AffineFit::Moments::cross(const Moments& other) const {
    return {roundedShift(x * other.y - y * other.x, 8), roundedShift(y * other.one - one * other.y, 8),
            roundedShift(one * other.x - x * other.one, 8)};
}

void AffineFit::accumulate(Point from, Point to, int sign) {
    count_ += sign;
    one_.add(sign * kOne, from);
    fromX_.add(sign * from.x, from);
    fromY_.add(sign * from.y, from);
    toX_.add(sign * to.x, from);
    toY_.add(sign * to.y, from);
}

// Cramer's rule: the rows of the adjugate are the cross products of the columns.
std::optional<AffineTransform> AffineFit::solve() const {
    const Moments one = one_.mean(count_);
    const Moments x = fromX_.mean(count_);
    const Moments y = fromY_.mean(count_);
    const Moments forShift = x.cross(y);
    const int64_t determinant = roundedShift(one.dot(forShift), 8);
    // This also turns away zero and negative values, which divideRounded() could not take as a
    // divisor.
    if (determinant < kSmallestDeterminant) return std::nullopt;

    // The determinant was shifted down by 8 bits and the dot product was not, so the quotient is
    // in Q8. The translation still comes out in whole units, because its column holds 256 in place
    // of 1.
    const auto unknown = [determinant](const Moments& row, const Moments& target) {
        constexpr int64_t kLimit = std::numeric_limits<int16_t>::max();
        return static_cast<int32_t>(std::clamp(divideRounded(row.dot(target), determinant), -kLimit, kLimit));
    };
    const Moments forX = y.cross(one);
    const Moments forY = one.cross(x);
    const Moments toX = toX_.mean(count_);
    const Moments toY = toY_.mean(count_);
    return AffineTransform{unknown(forX, toX),
                           unknown(forY, toX),
                           unknown(forX, toY),
                           unknown(forY, toY),
                           {unknown(forShift, toX), unknown(forShift, toY)}};
}

}  // namespace ksr::m3
