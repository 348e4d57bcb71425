// Laying the second template onto the first: the candidates vote for a rotation, and then for a shift.
#pragma once

#include "mss/matchers/ksrm1/match/candidates.h"

namespace ksr::m1 {

// First the turn about the centre, then the shift.
struct Alignment {
    int rotation = 0;
    Point centre;
    Point shift;
};

// The centre of the minutiae's bounding box.
Point centreOf(std::span<const Minutia> minutiae);

int m1EstimateRotation(const Candidates& candidates, const Slot& first, const Slot& second, int largestRotation);
void rotateSlot(Slot& slot, Point centre, int rotation);

// For a second slot that is already turned.
Point m1EstimateTranslation(const Candidates& candidates, const Slot& first, const Slot& second, int tolerance);
void shiftSlot(Slot& slot, Point shift);

// Whether both minutiae of a candidate's pairs lie on each other.
bool m1PairsCoincide(const Candidate& candidate, const Slot& first, const Slot& second, int tolerance);

}  // namespace ksr::m1
