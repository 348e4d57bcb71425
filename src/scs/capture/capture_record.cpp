#include "scs/capture/capture_record.h"

namespace ksr {

Result<ScsCaptureRecord> scsSensorGetCaptureRecord(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<ScsCaptureRecord> {
        ConfigSetPtr set = device.config.set.get();
        if (!set) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(ScsCaptureInfo info, scsSensorGetCaptureInfo(sensor));
        // A run that has not ended has no words yet.
        std::optional<CalPackedWords> calibration;
        if (info.calibration) {
            if (Result<CalPackedWords> packed = calResultsPack(*info.calibration); packed.ok()) {
                calibration = std::move(*packed);
            }
        }
        return ScsCaptureRecord{std::move(info), std::move(set), std::move(calibration)};
    });
}

}  // namespace ksr
