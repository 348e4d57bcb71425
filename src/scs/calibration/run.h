// A run of calibration, from loading its patch to storing its results, as a work item of sensor control that takes one
// step at each turn. While the sensor sends the lines of a step, the item waits and the service goes on with the rest.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Made for the device's calibration mode, which the run clears. A step whose lines cannot be judged falls back to
// defaults, which is no failure. When the sensor does not play along, the stored results, or else the defaults, are
// put in place, the device is reported as malfunctioning, and the run ends with PAL_STATUS_SENSOR_NOT_FOUND.
//
// While device initialisation is being finished at once (ScsInitRunMode::Finishing), a run that has begun gives up at
// its next turn with kCalAborted, and leaves the device's results as they are.
WorkItemPtr scsMakeCalibrationItem(ScsSensorPtr sensor, Completion<> completion);

inline constexpr auto kCalAborted = PalStatus{1};

}  // namespace ksr
