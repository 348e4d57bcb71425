// The record of a sensor's last calibration: settings under "LastCal" in the device's own key. Any thread.
#pragma once

#include "scs/calibration/results.h"

namespace ksr {

// Writes the groups that are present. A value that cannot be written is left out.
void calResultsSaveLastCal(const CalResults& results, std::string_view deviceKey);
// Reads the groups that are stored, and leaves the others alone. False when there is none.
bool calResultsLoadLastCal(CalResults& results, std::string_view deviceKey);

}  // namespace ksr
