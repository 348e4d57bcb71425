// Makes a sensor that keeps starting without a finger less sensitive, step by step, for the rest of one capture.
// Pumping thread only.
#pragma once

#include "scs/capture/get_print.h"

namespace ksr {

class WoeRatchetState {
public:
    // Takes back what earlier captures have added to the thresholds.
    explicit WoeRatchetState(ScsSensor& sensor);

    PalStatus onFalseWake(ScsCaptureMode mode);

private:
    // Whether they have now come too often: within ten seconds, or within the last minute.
    bool countFalseWake();
    PalStatus raiseWakeThreshold();
    PalStatus raiseDetectThreshold();

    ScsSensor& sensor_;
    const bool enabled_;
    std::array<uint32_t, 6> buckets_{};
    size_t bucket_ = 0;
    Millis bucketStart_ = palTimeGetMs();
};

}  // namespace ksr
