// What calibration keeps for each device.
#pragma once

#include <atomic>

#include "scs/calibration/cal_tables.h"

namespace ksr {

// The mode of every run that the library itself asks for.
inline constexpr uint32_t kUsualCalibrationMode = 2;

// The wake-on-event detector of this type calibrates itself. The other has its threshold swept, and a fixed gain.
inline constexpr uint32_t kSelfCalibratingWoeType = 2;
inline constexpr uint32_t kUsualWoeGain = 128;

struct ScsCalibrationState {
    std::atomic<uint32_t> mode = 0;               // of the run that is asked for; mode m selects entries by bit m - 1
    std::atomic<bool> shortRunRequested = false;  // the next run is to calibrate wake-on-event only
    std::atomic<uint32_t> outcome = 0;            // 1: the last run left wake-on-event uncalibrated
    std::atomic<uint32_t> runCount = 0;
    std::atomic<bool> fewRuns = false;  // as last noted
    bool done = false;                  // a run has ended, and none is under way

    std::optional<CalResults> results;
    uint32_t woeGain = kUsualWoeGain;
    CalWoeBounds woeBounds;
};

}  // namespace ksr
