// A run of calibration, from loading its patch to storing its results. Pumping thread only.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Runs in the device's calibration mode, and clears that. A step whose lines cannot be judged falls back to defaults,
// which is no failure. When the sensor does not play along, the stored results, or else the defaults, are put in place
// and the status is PAL_STATUS_SENSOR_NOT_FOUND: the caller is to report a malfunction.
PalStatus scsDeviceCalibrate(ScsSensor& sensor, SensorDevice& device);

}  // namespace ksr
