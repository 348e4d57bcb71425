// What a capture needs of calibration: its results, a new run, and the parameters of wake-on-event.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Queues a run in the mode that scsSensorSetCalibrationMode chose.
void scsSensorCalibrate(ScsSensor& sensor, Completion<> completion);
bool scsSensorIsCalibrationValid(ScsSensor& sensor);

// The records with which GET_PRINT applies the device's results. Empty when it has none.
Result<Bytes> scsDeviceCalibrationBlocks(const SensorDevice& device);

struct WoeParamBlock {
    Bytes bytes;
    bool clamped = false;  // the threshold has reached the end of its range
};

// With `calibrationRun` the block only sets the detector's thresholds; without, it also has it look for a finger.
Result<WoeParamBlock> scsBuildWoeParams(ScsSensor& sensor, bool calibrationRun);
// Sends that block with WOE_SETUP.
PalStatus scsSensorRunWoeSetup(ScsSensor& sensor, bool calibrationRun);

}  // namespace ksr
