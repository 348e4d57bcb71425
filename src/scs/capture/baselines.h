// Measuring the bare sensor, for the baseline that the device keeps (flex/baseline.h). Any thread.
#pragma once

#include "scs/capture/get_print.h"
#include "scs/commands/task.h"
#include "scs/sensor.h"

namespace ksr {

// The capture that measures the bare sensor, of which the last `kept` of `captured` lines are kept.
struct ScsBaselineCapture {
    uint32_t length;  // of all the lines that are asked for
    uint32_t lineSize;
    uint32_t captured;
    uint32_t kept;
    ScsGetPrintParams params;
};
// PAL_STATUS_NULL_ARGUMENT for an unknown FlexId. Pumping thread.
Result<ScsBaselineCapture> scsDeviceBaselineCapture(const ScsSensor& sensor, const SensorDevice& device);
ScsDataBlock scsBaselineKept(const ScsBaselineCapture& capture, ByteView lines);

// Loads the capture patch and captures a block of raw lines. PAL_STATUS_NULL_ARGUMENT for an unknown FlexId.
Result<ScsDataBlock> scsSensorGetBaselineData(ScsSensor& sensor);
// That patch, as part of a task, for a caller that awaits it before it captures.
ScsTask<PalStatus> scsTaskLoadBaselinePatch(ScsTaskLink& link);

// Judges the lines, and if they are usable makes the derived baseline of them and stores their variance.
PalStatus scsSensorComputeBaselineVariance(ScsSensor& sensor, ScsDataBlock& lines, ScsDataBlock& derived);

// The two together, into the device's prepared block: while nobody is expected to touch the sensor.
PalStatus scsSensorPrepareBaseline(ScsSensor& sensor);

}  // namespace ksr
