// The key with which Tulmar and Pelmo sensors want the payloads of their template commands enciphered. It comes from a
// Diffie-Hellman exchange in which neither side proves who it is. Any thread.
#pragma once

#include "scs/commands/task.h"
#include "scs/sensor.h"

namespace ksr {

// Makes sure that the device has a key; to `renew` is to give up the one it has. A failure leaves it without.
PalStatus scsTulmarKeyEstablish(ScsSensor& sensor, bool renew);
ScsTask<PalStatus> scsTaskTulmarKeyEstablish(ScsTaskLink& link, bool renew);

inline void scsTulmarKeyClear(SensorDevice& device) { device.security.payloadCipher.reset(); }

// Cuts a byte 0x20 and one or more zeros off the end. False when it does not end so.
bool scsTulmarStripPadding(SecretBytes& payload);

}  // namespace ksr
