#include "scs/flash/ring.h"

namespace ksr {

// TEMPORARY: no device has its ring open.

Result<XksnRingWindow> xksnRingWindow(SensorDevice&) { return palFail(KSR_STATUS_AREA_NOT_OPEN); }

PalStatus xksnRingRead(ScsSensor&, ByteSpan) { return palFail(KSR_STATUS_AREA_NOT_OPEN); }

}  // namespace ksr
