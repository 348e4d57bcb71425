// What a Sorvix sweep measured: for each swept value, every column summed over the lines that were read with it.
#pragma once

#include "scs/calibration/step.h"

namespace ksr {

// Blocks of columns are driven in turn. One column stands for each block.
struct CalInterleavedSums {
    int64_t even = 0;  // the first block, the third, ...
    int64_t odd = 0;
};

class SorvixCalSums {
public:
    // Fails unless the lines come in whole, numbered frames and cover the sweep. `shift` is that of the swept field.
    static Result<SorvixCalSums> accumulate(const CalStep& step, int shift = 0);

    const CalSweepPoints& points() const { return points_; }
    // From the first range's first column to the last range's last.
    CalColumns allColumns() const { return allColumns_; }

    int64_t total(size_t point, CalColumns columns) const;
    CalInterleavedSums interleaved(size_t point, CalColumns columns) const;

private:
    CalSweepPoints points_;
    CalColumns allColumns_{};
    size_t interleave_ = 1;
    std::vector<std::vector<uint32_t>> columns_;  // by point
};

// It changes from one frame to the next.
inline bool scsSorvixCalFrameBit(ByteView line) { return (line[6] & 0x40) != 0; }

}  // namespace ksr
