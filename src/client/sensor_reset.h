// Resetting a sensor and seeing it come back.
#pragma once

#include "client/sensor.h"

namespace ksr {

// Blocks until the device has left and is ready again. PAL_STATUS_TIMEOUT; KSR_STATUS_CHANNEL_NOT_ESTABLISHED when it
// came back with a security failure.
PalStatus ksrSensorResetAndWait(const SensorPtr& sensor, Millis timeout);

}  // namespace ksr
