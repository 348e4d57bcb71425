// What the rest of the library needs of calibration: a new run, its results, and the parameters of wake-on-event.
// docs/calibration.md tells what a run does. Any thread, but for the function that takes a device.
#pragma once

#include "scs/calibration/woe_params.h"
#include "scs/sensor.h"

namespace ksr {

// Queues a run in the mode that scsSensorSetCalibrationMode chose. When the sensor fails it, it ends with
// PAL_STATUS_SENSOR_NOT_FOUND and the device is restarted. PAL_STATUS_NULL_ARGUMENT for a chip of no known family.
void scsSensorCalibrate(ScsSensor& sensor, Completion<> completion);
// The same in a mode of the caller's, and waits. PAL_STATUS_ALREADY_QUEUED while another run is asked for.
PalStatus scsSensorCalibrate(ScsSensor& sensor, uint32_t mode);

// Whether the front end runs on its defaults, so that a new run is worth trying when an image is poor.
bool scsSensorIsCalibrationValid(ScsSensor& sensor);

Result<uint32_t> scsSensorGetCalibrationRunCount(const ScsSensor& sensor);
// Notes whether there were fewer than five runs so far, and tells what was noted last.
PalStatus scsSensorNoteFewCalibrationRuns(const ScsSensor& sensor);
bool scsSensorHadFewCalibrationRuns(const ScsSensor& sensor);

// The records with which GET_PRINT applies the device's results. Empty when it has none.
Result<Bytes> scsDeviceCalibrationBlocks(const SensorDevice& device);

// scsSorvixBuildWoeParams for the sensor's detector as it is now.
Result<WoeParamBlock> scsBuildWoeParams(ScsSensor& sensor, bool calibrationRun);
// Sends that block with WOE_SETUP.
PalStatus scsSensorRunWoeSetup(ScsSensor& sensor, bool calibrationRun);

}  // namespace ksr
