// Device initialisation: from a device that has just arrived to one that is ready. Pumping thread only.
#pragma once

#include "pal/work_item.h"
#include "scs/device/sensor_device.h"

namespace ksr {

// One step for a device of the attached list. The last one moves it to the active list, or reports a malfunction.
ServiceVisit scsDeviceInitService(SensorDevice& device);

// Ends a run that is under way, at once and without an event. The next step, if there is one, begins a new run.
void scsSensorDeviceInitComplete(SensorDevice& device);

// Learns the device's ids, chip family and security mode from its transport.
PalStatus scsDeviceReadDriverInfo(SensorDevice& device);

}  // namespace ksr
