// The keys that a handshake is made with: from the sensor's partition area, or from the application's callbacks.
#pragma once

#include "scs/security/handshake.h"
#include "scs/sensor.h"

namespace ksr {

// A stored key of the sensor's counts only with the maker's signature. Pumping thread only, like the callbacks.
Result<SslCredentials> scsSslReadCredentials(ScsSensor& sensor);

}  // namespace ksr
