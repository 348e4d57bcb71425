#include "scs/calibration/calibration.h"

#include "scs/calibration/register_script.h"
#include "scs/calibration/run.h"
#include "scs/commands/commands.h"

namespace ksr {
namespace {

constexpr uint32_t kManyCalibrationRuns = 5;

}  // namespace

void scsSensorCalibrate(ScsSensor& sensor, Completion<> completion) {
    palWorkItemQueue(sensor.subsystem.queue, scsMakeCalibrationItem(sensor.shared_from_this(), std::move(completion)));
}

PalStatus scsSensorCalibrate(ScsSensor& sensor, uint32_t mode) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (uint32_t none = 0; !device->calibration.mode.compare_exchange_strong(none, mode)) {
        return palFail(PAL_STATUS_ALREADY_QUEUED);
    }
    KsrSyncCall<> call;
    scsSensorCalibrate(sensor, call.completion());
    return call.wait(kScsTimeout, scsSubsystemPump(sensor.subsystem));
}

bool scsSensorIsCalibrationValid(ScsSensor& sensor) {
    const auto onDefaults = [](SensorDevice& device) -> Result<bool> {
        const std::optional<CalResults>& results = device.calibration.results;
        return results && (*results)[CalGroup::CommDet] && (*results)[CalGroup::CommDet]->isDefault;
    };
    return scsOnDevice(sensor, onDefaults).valueOr(false);
}

Result<uint32_t> scsSensorGetCalibrationRunCount(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.calibration.runCount.load(); });
}

PalStatus scsSensorNoteFewCalibrationRuns(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) {
        device.calibration.fewRuns = device.calibration.runCount < kManyCalibrationRuns;
    });
}

bool scsSensorHadFewCalibrationRuns(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.calibration.fewRuns.load(); })
        .valueOr(false);
}

Result<Bytes> scsDeviceCalibrationBlocks(const SensorDevice& device) {
    if (!device.calibration.results) return Bytes();
    return calResultsGetRegisterScript(*device.calibration.results);
}

Result<WoeParamBlock> scsBuildWoeParams(ScsSensor& sensor, bool calibrationRun) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        const WoeDetector detector{.type = device.settings.woeType,
                                   .flexId = device.settings.flexId,
                                   .externalClock = device.driverInfo.get().sensorType == kExternalClockSensorType,
                                   .threshold = device.settings.woe.value,
                                   .gain = device.calibration.woeGain,
                                   .offset = device.settings.woe.offset,
                                   .bounds = device.calibration.woeBounds};
        return scsSorvixBuildWoeParams(detector, calibrationRun);
    });
}

PalStatus scsSensorRunWoeSetup(ScsSensor& sensor, bool calibrationRun) {
    const auto setUp = [&](SensorDevice&) {
        PAL_TRY_ASSIGN(const WoeParamBlock block, scsBuildWoeParams(sensor, calibrationRun));
        return scsCommandWoeSetup(sensor, block.bytes);
    };
    return scsOnDevice(sensor, setUp, ScsWorkItemId::RunWoeSetup);
}

}  // namespace ksr
