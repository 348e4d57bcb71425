// Taking and resetting the ownership of a sensor, as ksr/ownership.h describes it. Any thread but the pumping one.
#pragma once

#include "client/sensor.h"
#include "scs/commands/secure_commands.h"

namespace ksr {

// Only firmware 4.21 looks at `ownerKey`.
PalStatus ksrSensorSetOwner(const SensorPtr& sensor, ByteView ownerKey);
PalStatus ksrSensorResetOwner(const SensorPtr& sensor, ByteView ownerKey);

Result<ScsOwnershipInfo> ksrSensorGetOwnershipInfo(const KsrSensor& sensor);

}  // namespace ksr
