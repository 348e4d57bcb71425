// The accuracy level that a sensor keeps in its own database, so that the level travels with the templates.
#pragma once

#include "client/sensor.h"

namespace ksr {

// A level that the application has chosen is written to the sensor; otherwise the client takes the sensor's.
// Does nothing for a sensor without flash.
PalStatus ksrSyncMatcherAccuracy(const KsrSensor& sensor);

}  // namespace ksr
