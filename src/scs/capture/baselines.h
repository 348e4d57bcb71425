// Measuring the bare sensor, for the baseline that the device keeps (flex/baseline.h). Any thread.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Loads the capture patch and captures a block of raw lines. PAL_STATUS_NULL_ARGUMENT for an unknown FlexId.
Result<ScsDataBlock> scsSensorGetBaselineData(ScsSensor& sensor);

// Judges the lines, and if they are usable makes the derived baseline of them and stores their variance.
PalStatus scsSensorComputeBaselineVariance(ScsSensor& sensor, ScsDataBlock& lines, ScsDataBlock& derived);

// The two together, into the device's prepared block: while nobody is expected to touch the sensor.
PalStatus scsSensorPrepareBaseline(ScsSensor& sensor);

}  // namespace ksr
