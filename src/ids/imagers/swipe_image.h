// The image while it is being made, and the measures of the swipe that it came from.
#pragma once

#include "ids/imagers/curve_repair.h"
#include "ids/imagers/setup.h"

namespace ksr {

// A view of the caller's pixel area. The oldest row, the base of the finger, comes first.
struct SwipeImage {
    struct RowOrigin {
        bool sensed = true;  // otherwise it fills the way to the next sensed row
        int shift = 0;
    };

    ByteSpan area;
    int columns = 0;
    std::vector<RowOrigin> origins = {};  // one for each row

    int rows() const { return static_cast<int>(origins.size()); }
    const RowOrigin& origin(int y) const { return origins[static_cast<size_t>(y)]; }
    ByteSpan pixels() const { return area.first(static_cast<size_t>(rows() * columns)); }
    ByteSpan row(int y) const {
        return mutableSlice(area, static_cast<size_t>(y * columns), static_cast<size_t>(columns));
    }
    uint8_t& at(int x, int y) const { return area[static_cast<size_t>(y * columns + x)]; }

    // Gives each row that was not sensed the blend of the sensed ones around it.
    void interpolateRows() const;
};

struct SwipeMeasures {
    static constexpr uint8_t kUnmeasuredScore = 255;

    IrDirection direction = IrDirection::kMainRowFirst;
    uint32_t acceptedLines = 0;
    uint16_t firstCounter = 0;  // of the first accepted line
    int trimmedRows = 0;
    DelayRepair delays = {};
    ShiftRepair shifts = {};

    // Of the stored rows that make up the image.
    int newestRowUsed = 0;
    int oldestRowUsed = 0;
    int droppedRows = 0;
    int repeatedRows = 0;
    int meanDelay = 0;  // in accepted lines, whatever lines were refused between them
    int newerHalfMeanDelay = 0;
    int meanShiftTimes16 = 0;
    uint32_t counterSteps = 0;         // sensor lines from the first to the last
    uint8_t score = kUnmeasuredScore;  // the mean correlation, 0 to 127

    // Of the finished image.
    int leftMargin = 0;  // columns without finger
    int rightMargin = 0;
    int centreDeviation = 0;
};

}  // namespace ksr
