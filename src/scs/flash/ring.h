// The flash ring, where a sensor that was woken by a finger puts the start of the swipe until the host listens.
#pragma once

#include "scs/flash/areas.h"

namespace ksr {

// Flash addresses. The sensor writes from `read` up to `limit`.
struct XksnRingWindow {
    uint32_t read = 0;
    uint32_t limit = 0;
    uint32_t start = 0;
    uint32_t size = 0;
};

// The first open, for xksnAreaOpen: erases what earlier captures have filled, and finds the place for the next.
// PAL_STATUS_INVALID_PARAMETER unless the firmware is 4.60; KSR_STATUS_AREA_NOT_OPEN unless the partition area is open.
ScsTask<Result<XksnAreaRecord>> xksnTaskRingAreaOpen(ScsTaskLink& link);

// Both are KSR_STATUS_AREA_NOT_OPEN unless the ring is open.
Result<XksnRingWindow> xksnRingWindow(SensorDevice& device);
// Takes the next bytes out of the ring, and erases the blocks that they use up. Any thread.
// PAL_STATUS_INVALID_PARAMETER for more than the window holds.
PalStatus xksnRingRead(ScsSensor& sensor, ByteSpan data);

}  // namespace ksr
