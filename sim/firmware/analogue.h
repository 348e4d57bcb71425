// The analogue front end outside imaging: the module's coding pads, and how a unit answers calibration sweeps.
#pragma once

#include "sim/firmware/scan_request.h"

namespace ksr::sim {

// The settings at which one unit works best. docs/simulator.md gives their ranges.
struct Optima {
    int cf1;  // step numbers
    int cf2;
    int lna1b;
    int pgaGain;
    int pgaOffset = 0;  // these four are Sorvix's only
    int adcDelay = 0;
    int woeThreshold = 0;
    int woeGain = 0;  // where the sensor finds it itself

    bool operator==(const Optima&) const = default;
};

Optima optimaOf(const Profile& profile);

// Each gives the request's lines, with headers, or nothing when the request makes no sense.
Bytes codingPadLines(const Profile& profile, const ScanRequest& scan);
Bytes sweepLines(const Profile& profile, const ScanRequest& scan);

}  // namespace ksr::sim
