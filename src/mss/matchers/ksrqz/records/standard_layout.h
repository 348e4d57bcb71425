// What the reader and the writer of standard records share.
#pragma once

#include "mss/matchers/ksrqz/finger_view.h"

namespace ksr::m3::standard {

inline constexpr uint32_t kMagic = 0x464D5200;    // "FMR"
inline constexpr uint32_t kEdition = 0x20323000;  // " 20"

inline constexpr int kUnitsPerCentimetre = 167;
inline constexpr int kCoordinateBits = 14;
inline constexpr int kLargestCoordinate = (1 << kCoordinateBits) - 1;
inline constexpr int kSmallestImageSide = 16;
inline constexpr int kBestQuality = 100;
inline constexpr int kAnsiFullTurn = 180;
inline constexpr size_t kMinutiaSize = 6;

constexpr bool isValidImageSize(Point size) {
    return std::min(size.x, size.y) >= kSmallestImageSide && std::max(size.x, size.y) <= kLargestCoordinate;
}

constexpr bool isValidResolution(Point perCentimetre) {
    return std::min(perCentimetre.x, perCentimetre.y) >= 99 && std::max(perCentimetre.x, perCentimetre.y) <= 1000;
}

// Between the engine's ridge normal and the standards' direction, which turns the other way. It is its own inverse.
constexpr Angle convertAngle(int angle) { return wrapAngle(kQuarterTurn - angle); }

// Turns the minutiae, and moves them back to touch the axes.
inline void rotateMinutiae(Minutiae& minutiae, Angle rotation) {
    if (rotation == 0) return;
    for (MinutiaRecord& minutia : minutiae) {
        minutia.position = rotate(minutia.position, unitVectorQ8(rotation));
        minutia.angle = wrapAngle(minutia.angle + rotation);
    }
    shiftMinutiae(minutiae, boundsOf(minutiae).low * -1);
}

}  // namespace ksr::m3::standard
