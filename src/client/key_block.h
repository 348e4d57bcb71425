// The key block that a verification leaves with its sensor, for ten minutes at most.
#pragma once

#include "client/sensor.h"

namespace ksr {

inline constexpr Millis kKeyBlockLifetime = 600000;

// Replaces the sensor's block, which scsSensorGetAuthRecord reads, and starts its countdown anew. An empty block erases
// it now. Any thread; it waits for the pumping thread.
PalStatus ksrSensorKeyBlockStore(const KsrSensor& sensor, ByteView keyBlock);
// Replaces the contents of the sensor's block and leaves its countdown running, so that the block goes when the one it
// replaces would have gone. A block without a countdown gets one. The same threads.
PalStatus ksrSensorKeyBlockRewrite(const KsrSensor& sensor, ByteView keyBlock);
// The sensor's block while its time lasts, whether or not it has been erased yet. PAL_STATUS_INVALID_PARAMETER when
// there is none. Any thread.
Result<SecretBytes> ksrSensorKeyBlockLoad(const KsrSensor& sensor);

}  // namespace ksr
