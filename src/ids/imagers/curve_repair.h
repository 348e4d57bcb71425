// Turns the delays and shifts that were measured line by line into curves that a finger can have made, and finds where
// the usable part of the swipe begins and ends. Row 0 is the newest.
#pragma once

#include "ids/imagers/curve.h"

namespace ksr {

// Fewer rows make no image.
inline constexpr size_t kFewestCurveRows = 11;
// The delay given to rows that are to be left out.
inline constexpr int kDiscardDelay = 23;

// The part of a long swipe, 1,024 rows at most, that is repaired and made into an image.
std::span<CurvePoint> repairWindow(std::span<CurvePoint> points);

struct FingerStop {
    int row;  // at which motion is steady again
    int length;
};

struct DelayRepair {
    int segmentCount = 0;
    int startRow = 0;       // newer rows show the finger lifting, and have kDiscardDelay
    int lastUsableRow = 0;  // older rows show it landing
    int stoppedRows = 0;
    std::vector<FingerStop> stops = {};  // the four oldest
};

DelayRepair repairDelays(std::span<CurvePoint> points, bool searchStart);

struct ShiftRepair {
    int mean = 0;
    int meanMagnitude = 0;
    int firstHalfMean = 0;
    int secondHalfMean = 0;
};

ShiftRepair repairShifts(std::span<CurvePoint> points);

}  // namespace ksr
