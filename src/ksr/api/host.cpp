#include "ksr/host.h"

#include "ksr/api/exported.h"
#include "pal/device/host_functions.h"

using namespace ksr;

void KSR_CALL setWBFUSBInterafceFunctions(const WbfUsbInterfaceFunctions* functions) {
    exported([&] {
        if (!functions) return palFail(PAL_STATUS_NULL_ARGUMENT);
        palHostSetFunctions(*functions);
        return PAL_STATUS_SUCCESS;
    });
}
