// What initialisation, configuration and patching keep for each device.
#pragma once

#include <cstdint>

namespace ksr {

enum class ScsReturnMarker {
    New,
    Back,           // after a reset or a resume
    BackAndRebind,  // and its open handles must be bound again
};

struct ScsInitState {
    ScsReturnMarker returnMarker = ScsReturnMarker::New;
    bool initializedOnce = false;
    bool announced = false;  // clients have heard that it is attached
};

// The patch that was loaded last; all zero when there is none.
struct ScsLoadedPatch {
    uint32_t typeMask = 0;
    uint32_t key = 0;
    uint8_t version = 0;
};

struct ScsPatchState {
    ScsLoadedPatch loaded;
};

}  // namespace ksr
