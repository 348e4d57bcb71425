// What the rows of the calibration tables are written with.
//
// The sweeps and the limits fit the simulator only (docs/simulator.md). A physical sensor needs its maker's in their
// place; docs/sensor-tables.md says how to supply them.
#pragma once

#include "scs/calibration/calibration_state.h"
#include "scs/calibration/registers.h"
#include "scs/calibration/sweep.h"
#include "scs/config/tables/rows.h"

namespace ksr {

inline constexpr uint32_t kUsualCalibrationModeBit = 1u << (kUsualCalibrationMode - 1);

// From `start` to `end`, both included.
struct CalRowSweep {
    uint32_t start;
    uint32_t step;
    uint32_t end;
    uint32_t keepMask = 0xFFFFFF00;
    uint32_t repeats = 1;
    uint32_t window = 0;

    uint16_t values() const { return static_cast<uint16_t>(((end - start) / step + 1) * repeats); }

    Bytes payload() const {
        ByteWriter out;
        out.u32(static_cast<uint32_t>(CalSweep::Mode::Range)).u32(start).u32(step).u32(end);
        return out.u32(keepMask).u32(repeats).u32(window).u32(0).u32(0).take();
    }
};

}  // namespace ksr
