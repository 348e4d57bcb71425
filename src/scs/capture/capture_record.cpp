#include "scs/capture/capture_record.h"

namespace ksr {

Result<ScsCaptureRecord> scsSensorGetCaptureRecord(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<ScsCaptureRecord> {
        ScsCaptureRecord record{.configuration = device.config.set.get()};
        if (!record.configuration) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(record.info, scsSensorGetCaptureInfo(sensor));
        // A run that has not ended has no words yet.
        if (record.info.calibration) {
            if (Result<CalPackedWords> packed = calResultsPack(*record.info.calibration); packed.ok()) {
                record.calibration = std::move(*packed);
            }
        }
        return record;
    });
}

}  // namespace ksr
