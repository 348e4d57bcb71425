#include "scs/calibration/calibration.h"

#include "scs/commands/commands.h"

namespace ksr {

// TEMPORARY: every sensor counts as uncalibrated, and its detector gets no thresholds.

void scsSensorCalibrate(ScsSensor&, Completion<> completion) { completion(PAL_STATUS_SUCCESS); }

bool scsSensorIsCalibrationValid(ScsSensor&) { return false; }

Result<Bytes> scsDeviceCalibrationBlocks(const SensorDevice&) { return Bytes(); }

Result<WoeParamBlock> scsBuildWoeParams(ScsSensor&, bool calibrationRun) {
    return WoeParamBlock{ByteWriter().u32(calibrationRun ? 0 : 16).padTo(56).take()};
}

PalStatus scsSensorRunWoeSetup(ScsSensor& sensor, bool calibrationRun) {
    const auto setUp = [&](SensorDevice&) {
        PAL_TRY_ASSIGN(const WoeParamBlock block, scsBuildWoeParams(sensor, calibrationRun));
        return scsCommandWoeSetup(sensor, block.bytes);
    };
    return scsOnDevice(sensor, setUp, ScsWorkItemId::RunWoeSetup);
}

}  // namespace ksr
