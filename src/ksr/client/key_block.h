// The key block that a verification leaves with its sensor, for ten minutes at most.
#pragma once

#include "ksr/client/sensor.h"

namespace ksr {

inline constexpr Millis kKeyBlockLifetime = 600000;

// Replaces the sensor's block, which scsSensorGetAuthRecord reads, and starts its countdown anew. An empty block erases
// it now. Any thread; it waits for the pumping thread.
PalStatus ksrSensorKeyBlockStore(const KsrSensor& sensor, ByteView keyBlock);

}  // namespace ksr
