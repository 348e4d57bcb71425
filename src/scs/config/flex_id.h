// Finding out which sensing module a chip is mounted on.
#pragma once

#include "scs/capture/get_print.h"
#include "scs/sensor.h"

namespace ksr {

// The FlexId that was chosen for the device at start-up or in its settings; 0 when none was.
uint32_t scsDeviceChosenFlexId(const SensorDevice& device);

// One line of the module's coding pads, read once the firmware version is known.
struct ScsCodingPadCapture {
    uint32_t length;
    ScsGetPrintParams params;
};
// None for a module without coding pads, whose FlexId is then its kind's usual one (scsDeviceUsualFlexId).
std::optional<ScsCodingPadCapture> scsDeviceCodingPadCapture(const SensorDevice& device);
uint32_t scsDeviceUsualFlexId(const SensorDevice& device);

// What the line tells, or 0 when it tells nothing: a capture that failed leaves the FlexId unknown, and is no failure.
uint32_t scsDeviceFlexIdOfPads(const SensorDevice& device, const Result<Bytes>& line);

// Gives the device its FlexId: the one chosen at start-up or in its settings, else the one that the module's coding
// pads show. 0 when they show none. Any thread.
PalStatus scsSensorDetermineFlexId(ScsSensor& sensor);

// The FlexId in one raw line of the coding pads, or 0.
uint32_t scsSorvixFlexIdDecode(ByteView line);
uint32_t scsPelmoFlexIdDecode(ByteView line);

}  // namespace ksr
