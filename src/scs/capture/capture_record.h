// A fuller account of how the sensor was set up for its last capture than scs/capture/capture_info.h gives: with the
// whole configuration set and the calibration in its packed words.
#pragma once

#include "scs/calibration/results_codec.h"
#include "scs/capture/capture_info.h"
#include "scs/config/config_set.h"

namespace ksr {

// A plain value, which holds no key. It owns all that it holds, so releasing it is letting it go.
struct ScsCaptureRecord {
    ScsCaptureInfo info;  // the time, the ids, the register block, the version and the capture parameters among them
    ConfigSetPtr configuration;
    std::optional<CalPackedWords> calibration;  // none before a calibration run has ended
};

// PAL_STATUS_NULL_ARGUMENT when the sensor has no configuration set. Any thread.
Result<ScsCaptureRecord> scsSensorGetCaptureRecord(ScsSensor& sensor);

}  // namespace ksr
