// What extraction finds in a picture and a template stores. Plain values; places are pixels at 500 dpi.
#pragma once

#include "mss/matchers/ksrm1/image.h"

namespace ksr::m1 {

inline constexpr size_t kMostMinutiae = 1024;
inline constexpr size_t kMostSingularPoints = 64;

inline constexpr int kBlockSize = 16;  // pixels a side, for each cell of the orientation map
inline constexpr int kLargestMapSide = 128;

// What stands in place of an orientation.
inline constexpr uint8_t kFlat = 127;           // no direction stands out
inline constexpr uint8_t kNoOrientation = 255;  // in a map only: the block is not reliable

inline constexpr int kNoQuality = 255;

enum class MinutiaType { Ending, Bifurcation };

struct Minutia {
    Point at;
    int direction = 0;                       // along an ending's ridge, or between a fork's two prongs
    int quality = kNoQuality;                // how much the ridges around it bend: 0 is the most regular
    MinutiaType type = MinutiaType::Ending;  // not stored in templates

    bool operator==(const Minutia&) const = default;
};

// Poincare indices, in half turns.
inline constexpr int kCore = 1;
inline constexpr int kWhorl = 2;
inline constexpr int kDelta = -1;

struct SingularPoint {
    Point at;
    int direction = 0;
    int type = 0;

    bool operator==(const SingularPoint&) const = default;
};

using M1SingularPointList = std::vector<SingularPoint>;

struct M1FeatureRecord {
    uint8_t quality = 0;  // the share of the finger that is ridge edge, which tells fine ridges from coarse ones
    std::vector<Minutia> minutiae;
    M1SingularPointList singularPoints;
    Image map;  // the orientation of each block

    bool operator==(const M1FeatureRecord&) const = default;
};

}  // namespace ksr::m1
