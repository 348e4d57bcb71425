// The capture of a workflow. When the sensor drops off the bus meanwhile and comes straight back, as it does after a
// static discharge, the capture begins again and the application notices nothing.
#pragma once

#include "ksr/workflows/session.h"

namespace ksr {

// The image has no handle. KSR_STATUS_WORKFLOW_CANCELLED, KSR_STATUS_SENSOR_LOST, or why the capture cannot start.
Result<ImagePtr> ksrExCaptureImage(const WorkflowSession& session);

}  // namespace ksr
