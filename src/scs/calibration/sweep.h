// A sweep: the values that the sensor gives one setting, one after the other, during a capture. Plain values.
#pragma once

#include <vector>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

// The payload of a sweep record is these nine u32, and in list mode one or two lists: a u32 count, then its items.
struct CalSweep {
    enum class Mode : uint32_t { Range = 1, TwoRanges = 2, List = 3 };

    struct Item {
        uint32_t address;
        uint32_t value;
        uint32_t keepMask;
    };

    Mode mode{};
    uint32_t start = 0;
    uint32_t step = 0;
    uint32_t end = 0;
    uint32_t keepMask = 0;  // the register's bits that are not swept
    uint32_t repeats = 1;
    uint32_t window = 0;  // from each value to its companion; also the step of the second range
    uint32_t secondStart = 0;
    uint32_t secondEnd = 0;
    std::vector<Item> values;
    std::vector<Item> companions;

    // PAL_STATUS_INVALID_PARAMETER for a payload that is cut off.
    static Result<CalSweep> parse(ByteView payload);
};

struct CalSweepPoint {
    uint32_t value;
    uint32_t window;  // the companion, which a second register is set to
};

struct CalSweepPoints {
    std::vector<CalSweepPoint> pass;
    uint32_t passes;

    size_t size() const { return pass.size() * passes; }
    const CalSweepPoint& operator[](size_t index) const { return pass[index % pass.size()]; }
};

// The swept bits of each value, shifted right. kCalBadSweep for an unknown mode, or a sweep that has no value or more
// than a capture has lines.
Result<CalSweepPoints> scsCalSweep(const CalSweep& sweep, int shift = 0);

}  // namespace ksr
