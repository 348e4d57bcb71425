#include "ids/imagers/straighten.h"

#include <cstdlib>

namespace ksr {
namespace {

void moveRight(ByteSpan row, int pixels) {
    const auto distance = std::min<ptrdiff_t>(std::abs(pixels), std::ssize(row));
    if (pixels > 0) {
        std::fill(row.begin(), std::shift_right(row.begin(), row.end(), distance), kWhite);
    } else {
        std::fill(std::shift_left(row.begin(), row.end(), distance), row.end(), kWhite);
    }
}

// A shift is the drift over the distance between the sensor's rows. Positive, after `sign`, means that the skin slid to
// the left under the sensor, so later rows must go to the right. The middle row stays where it is.
void moveRows(const SwipeImage& image, int sign, int meanShift) {
    int firstHalf = 0;
    for (int y = 0; y < image.rows() / 2; ++y) firstHalf += sign * image.origin(y).shift;

    int drift = meanShift;
    for (int y = 0; y < image.rows(); ++y) {
        moveRight(image.row(y), drift / kNominalDelay - firstHalf / kNominalDelay);
        drift += sign * image.origin(y).shift;
    }
}

constexpr int kFractionBits = 20;

// The grey at a place given in fixed point.
uint8_t greyBetween(const SwipeImage& image, int x, int y) {
    const int left = x >> kFractionBits;
    const int top = y >> kFractionBits;
    if (left < 0 || top < 0 || left + 1 >= image.columns || top + 1 >= image.rows()) return kWhite;

    const auto blend = [](int from, int to, int place) {
        const int weight = place >> (kFractionBits - 8) & 0xFF;
        return from * (256 - weight) + to * weight;
    };
    const int upper = blend(image.at(left, top), image.at(left + 1, top), x);
    const int lower = blend(image.at(left, top + 1), image.at(left + 1, top + 1), x);
    return static_cast<uint8_t>(blend(upper, lower, y) >> 16);
}

// About the centre, by steps of pi / 32; positive steps take later rows to the right.
void rotate(const SwipeImage& image, int steps) {
    struct Turn {
        int cosine;
        int sine;
    };
    constexpr Turn kTurns[] = {{1048576, 0},     {1043527, 102778}, {1028428, 204567}, {1003425, 304386},
                               {968758, 401273}, {924761, 494295},  {871859, 582558},  {810560, 665210},
                               {741455, 741455}, {665210, 810560},  {582558, 871859},  {494295, 924761}};

    const Turn turn = kTurns[std::min(static_cast<size_t>(std::abs(steps)), std::size(kTurns) - 1)];
    const int sine = steps < 0 ? -turn.sine : turn.sine;
    const int centreX = image.columns / 2;
    const int centreY = image.rows() / 2;

    Bytes turned;
    turned.reserve(image.pixels().size());
    for (int y = -centreY; y < image.rows() - centreY; ++y) {
        for (int x = -centreX; x < image.columns - centreX; ++x) {
            turned.push_back(greyBetween(image, (centreX << kFractionBits) + x * turn.cosine - y * sine,
                                         (centreY << kFractionBits) + x * sine + y * turn.cosine));
        }
    }
    storeBytes(image.area, 0, turned);
}

}  // namespace

void straighten(const IrSetup& setup, const SwipeImage& image, const ShiftRepair& shifts) {
    const int sign = setup.geometry.mirrored ? -1 : 1;
    const bool skewed = std::abs(shifts.mean) > 1;
    const bool swerves = shifts.meanMagnitude > 2 || std::abs(shifts.firstHalfMean) > 1 || shifts.secondHalfMean > 1;
    if (skewed && setup.has(IrOption::kRotate)) {
        rotate(image, sign * shifts.mean);
    } else if ((skewed || swerves) && !setup.has(IrOption::kNoRowMoves)) {
        moveRows(image, sign, sign * shifts.mean);
    }
}

}  // namespace ksr
