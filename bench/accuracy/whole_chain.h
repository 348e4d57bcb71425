// What a swipe costs: the same pictures after the whole chain of sensor, transport and imager, and merely as narrow.
#pragma once

#include "bench/accuracy/print_set.h"

namespace ksr::accuracy {

// Each picture is swiped once, at a speed that varies on the way. The library must not be running.
PrintSet swiped(PrintSet set);

PrintSet cutToSensorWidth(PrintSet set);

}  // namespace ksr::accuracy
