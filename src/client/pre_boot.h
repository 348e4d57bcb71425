// The pre-boot image of an open sensor: keeping it up to date, and changing it by hand. Any thread.
#pragma once

#include "client/sensor.h"
#include "scs/flash/pre_boot.h"

namespace ksr {

// Queues scsSensorUpdateFirmware. The completion may be empty.
PalStatus ksrUpdateEFIImageAsync(const SensorPtr& sensor, Completion<> done);

// Once for each SensorDevice, whether or not it succeeds; later calls do nothing. Blocks for up to 125 s.
PalStatus ksrUpdateEFIImage(const SensorPtr& sensor);

// The same update on the caller's thread, however often it has run. Tells how the stored image was found.
Result<ScsEfiImageState> ksrSensorUpdateFirmware(const SensorPtr& sensor);

// Both erase the whole area first, and fail as xksnEfiImageWrite does.
PalStatus ksrSensorWriteEFIImage(const SensorPtr& sensor, ByteView image);
PalStatus ksrSensorEraseEFIImage(const SensorPtr& sensor);

Result<uint8_t> ksrSensorGetFlashHeaderByte(const SensorPtr& sensor, uint8_t offset);
// PAL_STATUS_INVALID_PARAMETER for any value but 0, 1, kFlashHeaderSetSwitch and kFlashHeaderClearSwitch.
PalStatus ksrSensorSetFlashHeaderByte(const SensorPtr& sensor, uint8_t offset, uint8_t value);

}  // namespace ksr
