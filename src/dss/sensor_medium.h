// The medium of a "sensor://" locator.
#pragma once

#include "core/client.h"
#include "dss/medium.h"

namespace ksr {

// A DssSensorBinder. Fails as ksrSensorOpenA does.
Result<std::unique_ptr<DssMedium>> dssBindSensor(const ClientPtr& client, const std::string& name);

}  // namespace ksr
