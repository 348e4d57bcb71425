/*
 * Converts between angles and vectors with integer tables, so results do not depend on floating
 * point. A full turn is 256 steps, and angles grow from the x axis towards positive y. The sine
 * tables cover half a turn and the arctangent an eighth; the functions get the rest by symmetry.
 */
#include "mss/matchers/ksrqz/geometry.h"

#include <array>

namespace ksr::m3 {
namespace {

using SineTable = std::array<int16_t, kHalfTurn>;

// 127 sin, rounded, except that entries 5 and 123 are rounded down.
constexpr SineTable kSineQ7 = {
    0,   3,   6,   9,   12,  15,  19,  22,  25,  28,  31,  34,  37,  40,  43,  46,  49,  51,  54,  57,  60,  63,
    65,  68,  71,  73,  76,  78,  81,  83,  85,  88,  90,  92,  94,  96,  98,  100, 102, 104, 106, 107, 109, 111,
    112, 113, 115, 116, 117, 118, 120, 121, 122, 122, 123, 124, 125, 125, 126, 126, 126, 127, 127, 127, 127, 127,
    127, 127, 126, 126, 126, 125, 125, 124, 123, 122, 122, 121, 120, 118, 117, 116, 115, 113, 112, 111, 109, 107,
    106, 104, 102, 100, 98,  96,  94,  92,  90,  88,  85,  83,  81,  78,  76,  73,  71,  68,  65,  63,  60,  57,
    54,  51,  49,  46,  43,  40,  37,  34,  31,  28,  25,  22,  19,  15,  12,  9,   6,   3};

// 256 sin, rounded.
constexpr SineTable kSineQ8 = {
    0,   6,   13,  19,  25,  31,  38,  44,  50,  56,  62,  68,  74,  80,  86,  92,  98,  104, 109, 115, 121, 126,
    132, 137, 142, 147, 152, 157, 162, 167, 172, 177, 181, 185, 190, 194, 198, 202, 206, 209, 213, 216, 220, 223,
    226, 229, 231, 234, 237, 239, 241, 243, 245, 247, 248, 250, 251, 252, 253, 254, 255, 255, 256, 256, 256, 256,
    256, 255, 255, 254, 253, 252, 251, 250, 248, 247, 245, 243, 241, 239, 237, 234, 231, 229, 226, 223, 220, 216,
    213, 209, 206, 202, 198, 194, 190, 185, 181, 177, 172, 167, 162, 157, 152, 147, 142, 137, 132, 126, 121, 115,
    109, 104, 98,  92,  86,  80,  74,  68,  62,  56,  50,  44,  38,  31,  25,  19,  13,  6};

// The angle of each slope from 0/96 to 96/96.
constexpr int kSlopeSteps = 96;
constexpr std::array<uint8_t, kSlopeSteps + 1> kArctangent = {
    0,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,  6,  6,  7,  7,  8,  8,  8,  9,  9,  10, 10, 10,
    11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 15, 15, 15, 16, 16, 16, 17, 17, 18, 18, 18, 19, 19, 19, 20,
    20, 20, 21, 21, 21, 22, 22, 22, 22, 23, 23, 23, 24, 24, 24, 25, 25, 25, 25, 26, 26, 26, 27, 27, 27,
    27, 28, 28, 28, 28, 29, 29, 29, 29, 30, 30, 30, 30, 31, 31, 31, 31, 31, 32, 32, 32, 32};

// The second half turn mirrors the first: angle 192 reads entry 64 and negates it. The angle must
// be below a full turn, which is why unitVector wraps after adding the quarter turn that makes a
// cosine of the sine.
int sine(const SineTable& table, Angle angle) { return angle < kHalfTurn ? table[angle] : -table[angle - kHalfTurn]; }

Point unitVector(const SineTable& table, Angle angle) {
    return {sine(table, wrapAngle(angle + kQuarterTurn)), sine(table, angle)};
}

}  // namespace

Point unitVectorQ7(Angle angle) { return unitVector(kSineQ7, angle); }
Point unitVectorQ8(Angle angle) { return unitVector(kSineQ8, angle); }

// Folds the vector into the first eighth of a turn, looks up its slope and unfolds it in reverse
// order. For (-30, 40) the index is 96 * 30 / 40 = 72, which gives 27; the steeper side makes it
// 64 - 27 = 37, and the negative x 128 - 37 = 91.
Angle angleOf(Point vector) {
    const int across = std::abs(vector.x);
    const int down = std::abs(vector.y);
    // A zero vector has no angle and would divide by zero below.
    if (across == 0 && down == 0) return 0;

    int angle = kArctangent[kSlopeSteps * std::min(across, down) / std::max(across, down)];
    if (down > across) angle = kQuarterTurn - angle;
    if (vector.x < 0) angle = kHalfTurn - angle;
    // For (-30, -40) the angle is -91, which wraps to 165.
    return wrapAngle(vector.y < 0 ? -angle : angle);
}

}  // namespace ksr::m3
