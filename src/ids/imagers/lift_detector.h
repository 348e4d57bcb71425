// Notices that the finger has left the sensor, from a long run of lines without ridges.
#pragma once

#include "pal/bytes.h"

namespace ksr {

class LiftDetector {
public:
    // Takes every line's main row, with whether it was accepted and how many have been. True once the swipe is over.
    bool fingerHasLeft(ByteView pixels, bool accepted, uint32_t acceptedLines);

private:
    uint32_t stillRun_ = 0;
    uint32_t emptyRun_ = 0;
    uint32_t uncheckedLines_ = 0;
};

}  // namespace ksr
