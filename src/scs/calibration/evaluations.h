// The judging of each step of calibration (CalEvaluation). They touch no sensor, and fail with the codes of step.h.
// On Sorvix a value that is out of its limits is written all the same; on Pelmo it is not.
#pragma once

#include "scs/calibration/step.h"

namespace ksr {

// The feedback capacitors and the amplifiers' gains that respond best.
PalStatus scsSorvixCalCommDet(const CalStep& step, CalResults& results);
// The offset that puts the bare sensor at mid-grey.
PalStatus scsSorvixCalPgaOffset(const CalStep& step, CalResults& results);
// The sampling delay with the strongest signal.
PalStatus scsSorvixCalAdc(const CalStep& step, CalResults& results);
// The highest gain that does not clip.
PalStatus scsSorvixCalPgaGain(const CalStep& step, CalResults& results);
// The threshold, and for a detector that calibrates itself the gain, at which the bare sensor just wakes it.
PalStatus scsSorvixCalWoe(const CalStep& step, CalResults& results, uint32_t woeType);

// The range of columns, and with it the capacitors, and the gains that come closest to mid-grey.
PalStatus scsPelmoCalCommDet(const CalStep& step, CalResults& results);
// The highest gain that does not clip.
PalStatus scsPelmoCalPgaGain(const CalStep& step, CalResults& results);

}  // namespace ksr
