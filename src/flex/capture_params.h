// What sensor control remembers of a capture's set-up for the imager and for capture files. Plain values.
#pragma once

#include "pal/bytes.h"

namespace ksr {

// Filled each time a capture command is built.
struct ScsCaptureParams {
    uint32_t lineSize = 0;    // bytes of a raw line, its header included
    uint32_t swipeSpeed = 0;  // parameter 6 of the configuration set
    uint32_t lineTime = 0;    // parameter 7: us from one line to the next
    uint32_t soClock = 0;     // parameter 5
    uint32_t bitDepth = 0;    // parameter 10
    Bytes getPrintParams;     // the command's bytes, without its code
};

}  // namespace ksr
