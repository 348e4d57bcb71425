#include "pal/blocking_call.h"

namespace ksr {

PalStatus palWaitPumping(PalEvent& event, Millis timeout, const Pump& pump) {
    if (!pump) return event.wait(timeout);

    constexpr Millis kPause = 1;
    const Deadline deadline(timeout);
    for (Millis pause = 0; event.wait(pause) != PAL_STATUS_SUCCESS; pause = kPause) {
        if (deadline.passed()) return PAL_STATUS_TIMEOUT;
        pump();
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
