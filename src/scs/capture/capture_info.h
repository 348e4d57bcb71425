// How the sensor was set up for its last capture: all that is needed to make an image of the data, now or later.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// A plain value, which holds no key.
struct ScsCaptureInfo {
    uint32_t time = 0;  // seconds since 1970
    uint32_t flexId = 0;
    uint8_t sensorType = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::optional<ScsFirmwareVersion> version;
    Bytes registerBlock;
    Bytes registerView;  // the values within it
    ScsCaptureParams params;
    ScsBaselineSet baselines;
    uint32_t baselineVariance = 0;
    std::array<uint32_t, 2> imagerParams{};
    std::optional<CalResults> calibration;
};

// PAL_STATUS_NULL_ARGUMENT when the sensor has no configuration set. Any thread.
Result<ScsCaptureInfo> scsSensorGetCaptureInfo(ScsSensor& sensor);

}  // namespace ksr
