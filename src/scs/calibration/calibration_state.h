// What calibration keeps for each device.
#pragma once

#include <atomic>
#include <cstdint>

namespace ksr {

struct ScsCalibrationState {
    std::atomic<uint32_t> mode = 0;  // of the run that is asked for; mode m selects entries by bit m - 1
    std::atomic<bool> shortRunRequested = false;
    std::atomic<uint32_t> outcome = 0;  // of the last run
    bool done = false;                  // a run has ended, and none is under way
};

}  // namespace ksr
