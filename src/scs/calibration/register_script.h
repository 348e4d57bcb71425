// Calibration results as the script records that program them into the sensor. Pure functions.
#pragma once

#include "pal/result.h"
#include "scs/calibration/results.h"

namespace ksr {

// From the values in use of the groups that are present. PAL_STATUS_INVALID_PARAMETER for results of no chip family.
Result<Bytes> calResultsGetRegisterScript(const CalResults& results);

}  // namespace ksr
