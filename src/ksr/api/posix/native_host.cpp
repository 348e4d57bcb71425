#include "ksr/native_host.h"

#include "pal/os/posix/native_bus.h"

const KsrNativeBus* KSR_CALL ksrNativeHostGetBus() { return &ksr::kNativeBus; }
