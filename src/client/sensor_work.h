// The work items that open and close a sensor in the services behind it.
#pragma once

#include "client/sensor.h"

namespace ksr {

WorkItemPtr ksrWorkSensorOpen(SensorPtr sensor, Completion<SensorPtr> done);
// Also takes down a sensor that is only partly open. The completion may be empty.
WorkItemPtr ksrWorkSensorClose(SensorPtr sensor, Completion<> done);

}  // namespace ksr
