// The parameters of a Sorvix sensor's wake-on-event detector, as WOE_SETUP and GET_PRINT carry them.
#pragma once

#include "pal/result.h"
#include "scs/calibration/cal_tables.h"

namespace ksr {

struct WoeParamBlock {
    Bytes bytes;           // 14 u32
    bool clamped = false;  // threshold and gain have reached the end of their range
};

struct WoeDetector {
    uint32_t type = 0;
    uint32_t flexId = 0;
    bool externalClock = false;
    uint32_t threshold = 0;
    uint32_t gain = 0;
    uint32_t offset = 0;  // by how much false wakes have dulled it
    CalWoeBounds bounds;
};

// With `calibrationRun` the block only sets the detector's thresholds; without, it also has it look for a finger.
// Settings may replace its words. PAL_STATUS_INVALID_PARAMETER for type 0, and PAL_STATUS_OS_ERROR for a type that
// the module does not have.
Result<WoeParamBlock> scsSorvixBuildWoeParams(const WoeDetector& detector, bool calibrationRun);

}  // namespace ksr
