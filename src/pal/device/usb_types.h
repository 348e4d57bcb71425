// What the layers above need to know of a sensor's USB side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pal/clock.h"

namespace ksr {

// A pipe's index in the sensor's interface, which for the inward pipes is also the host's pipe number.
enum class UsbPipe : uint8_t { Request = 0, Reply = 1, Fingerprint = 2, Interrupt = 3 };

// Of the bulk pipes. A shorter packet ends a transfer.
inline constexpr size_t kBulkPacketSize = 64;

// The transfer time-outs of the two pipes that carry a command.
struct PipeTimeouts {
    Millis reply;
    Millis request;
};

// The transport's version, and what the device descriptor says of the sensor.
struct SensorDriverInfo {
    uint32_t interfaceMajor = 4;
    uint32_t interfaceMinor = 5;
    uint32_t interfaceBuild = 232;
    uint16_t productId = 0;
    uint16_t vendorId = 0;
    uint8_t interfaceType = 0;  // the high nibble of bDeviceSubClass
    uint8_t securityMode = 0;   // its low nibble
    uint8_t sensorType = 1;
};

}  // namespace ksr
