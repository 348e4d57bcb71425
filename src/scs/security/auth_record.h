// What a device keeps of the person who was verified last, for the calls that follow. Any thread; none waits.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Kept enciphered in memory, so its length must be a multiple of 8. An empty one erases it. To have it erased after a
// while, store it through ksrSensorKeyBlockStore.
PalStatus scsSensorSetAuthRecord(const ScsSensor& sensor, ByteView record);
// PAL_STATUS_INVALID_PARAMETER when there is none.
Result<SecretBytes> scsSensorGetAuthRecord(const ScsSensor& sensor);

// Replaces the parts that are given. A template part is kept with the number of the capture that it matched
// (ScsCaptureMark); 0, none, never counts as the device's last.
PalStatus scsSensorSetMatchContext(const ScsSensor& sensor, std::optional<ByteView> templatePart,
                                   std::optional<ByteView> data = std::nullopt, uint64_t capture = 0);
// Names the key block that the match of the template part vouches for. Setting a template part forgets it.
PalStatus scsSensorSetMatchKeyBlock(const ScsSensor& sensor, ByteView keyBlock);
// A part that was never set is empty.
Result<ScsMatchContext> scsSensorGetMatchContext(const ScsSensor& sensor);

}  // namespace ksr
