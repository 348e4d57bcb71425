// Tells the kind of sensor from the identifiers in an image record. The kind only travels on into minutiae records: it
// changes neither extraction nor comparison.
#pragma once

#include <optional>
#include <span>

#include "mss/matchers/ksrqz/finger_view.h"

namespace ksr::m3 {

// A raw record names its device with 64 bits: the vendor in the high half, the product in the low half.
struct CaptureDevice {
    uint32_t vendor;
    uint32_t firstProduct;
    uint32_t lastProduct;
    SensorKindCode kind;
};

using CaptureDeviceTable = std::span<const CaptureDevice>;

// No device is listed: this library's sensors deliver ANSI records.
inline constexpr CaptureDeviceTable kCaptureDevices;

// 0 for a device that is not in the table.
SensorKindCode lookupSensorKind(uint64_t deviceId, CaptureDeviceTable table = kCaptureDevices);

// From the CBEFF product identifier and the capture device identifier of an ANSI record. Nothing when the product has
// no owner, which the standard forbids.
std::optional<SensorKindCode> sensorKindFromProductId(uint32_t productId, uint16_t deviceId);

bool isSwipeSensor(SensorKindCode kind);

}  // namespace ksr::m3
