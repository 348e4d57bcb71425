#include "scs/capture/capture_info.h"

#include "scs/config/sensor_config.h"

namespace ksr {

Result<ScsCaptureInfo> scsSensorGetCaptureInfo(ScsSensor& sensor) {
    return scsOnDevice(sensor, [](SensorDevice& device) -> Result<ScsCaptureInfo> {
        const ConfigSetPtr set = device.config.set.get();
        if (!set) return palFail(PAL_STATUS_NULL_ARGUMENT);
        const SensorDriverInfo driver = device.driverInfo.get();
        const Bytes block = device.config.registerBlock.get();
        return ScsCaptureInfo{
            .time = palTimeGetSeconds(),
            .flexId = device.settings.flexId,
            .sensorType = driver.sensorType,
            .vendorId = driver.vendorId,
            .productId = driver.productId,
            .version = device.version.get(),
            .registerBlock = block,
            .registerView = copyOf(scsDeviceRegisterBlockView(device.family, block).valueOr({})),
            .params = device.capture.params,
            .baselines = device.capture.baselines,
            .baselineVariance = device.settings.baselineVariance,
            .imagerParams = set->params.imagerWords,
            .calibration = device.calibration.results,
        };
    });
}

}  // namespace ksr
