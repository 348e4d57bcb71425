// Keeping a sensor's pre-boot image up to date. Any thread.
#pragma once

#include "ksr/client/sensor.h"

namespace ksr {

// Queues scsSensorUpdateFirmware. The completion may be empty.
PalStatus ksrUpdateEFIImageAsync(const SensorPtr& sensor, Completion<> done);

// Once for each SensorDevice, whether or not it succeeds; later calls do nothing. Blocks for up to 125 s.
PalStatus ksrUpdateEFIImage(const SensorPtr& sensor);

}  // namespace ksr
