// The flash ring, where a sensor that was woken by a finger puts the start of the swipe until the host listens.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Flash addresses. The sensor writes from `read` up to `limit`.
struct XksnRingWindow {
    uint32_t read = 0;
    uint32_t limit = 0;
    uint32_t start = 0;
    uint32_t size = 0;
};

Result<XksnRingWindow> xksnRingWindow(SensorDevice& device);
// Takes the next bytes out of the ring.
PalStatus xksnRingRead(ScsSensor& sensor, ByteSpan data);

}  // namespace ksr
