// Getting every sensor out of the way before the machine sleeps, and taking up the work again afterwards.
#pragma once

#include "core/system.h"

namespace ksr {

// Both block. Work that is not done when the wait runs out is dropped, so that nothing runs on into the sleep.
PalStatus ksrPrepareForSuspend(KsrSystem& system);
PalStatus ksrPrepareForResume(KsrSystem& system);

}  // namespace ksr
