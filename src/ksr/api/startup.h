// Building the system and taking it down again.
#pragma once

#include "ksr/core/system.h"

namespace ksr {

// The running system if `system` is it, else KSR_STATUS_NO_SYSTEM. The pointer itself is never followed.
Result<std::shared_ptr<KsrSystem>> ksrRunningSystem(const KsrSystem* system);

Result<KsrSystem*> ksrStartupInternal(uint32_t flags, const KsrStartupConfig& config);
PalStatus ksrShutdownInternal(const KsrSystem* system);

}  // namespace ksr
