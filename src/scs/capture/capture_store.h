// The capture store of firmware 4.60. A finger that wakes a suspended sensor does not wait for the bus to resume, so
// the sensor puts the start of the swipe into its flash ring. The stream then begins with a head of short lines in the
// clear, and its last line, the trailer, tells how much is in the ring:
//
//     8    "BPFE"
//     12   u32 bytes in the ring
#pragma once

#include "scs/sensor.h"

namespace ksr {

// For the next GET_PRINT, whose lines have that size.
void scsDeviceCaptureStoreBegin(SensorDevice& device, size_t lineSize);
inline void scsDeviceCaptureStoreEnd(SensorDevice& device) { device.capture.store = {}; }

// Keeps the head and the trailer of a deciphered read, and gives what follows the head.
ByteView scsDeviceCaptureStoreTake(SensorDevice& device, ByteView chunk);

// The start of the swipe: the head with the ring's bytes in it, which also go into the capture's digest. Empty when no
// trailer has come. PAL_STATUS_SIZE_MISMATCH when the trailer claims more than a swipe can be.
Result<Bytes> scsSensorCaptureStoreRead(ScsSensor& sensor);

}  // namespace ksr
