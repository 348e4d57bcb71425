#include "ksr/client.h"

#include "client/lifecycle.h"
#include "ksr/api/exported.h"
#include "ksr/api/startup.h"
#include "ksr/workflows/stored_accuracy.h"

using namespace ksr;

PalStatus ksrClientCreateSys(KsrSystem* system, KsrHandle* client) {
    return exported([&] {
        PAL_TRY_ASSIGN(const auto running, ksrRunningSystem(system));
        if (!client) return palFail(PAL_STATUS_NOT_INITIALIZED);
        PAL_TRY_ASSIGN(const ClientPtr created, ksrClientCreateSys(*running));
        *client = created->handle();
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrClientDestroy(KsrHandle client) {
    return exported([&] { return ksrClientDestroyInternal(ksrSafeGetClient(client)); });
}

PalStatus ksrSetParam(KsrHandle handle, uint32_t id, int32_t value) {
    return exported([&] {
        if (id == KSR_PARAM_IGNORED) return PAL_STATUS_SUCCESS;
        PAL_TRY_ASSIGN(const ClientPtr client, ksrUsableClient(handle));
        return ksrClientSetParameter(*client, id, value);
    });
}

PalStatus ksrGetParam(KsrHandle handle, uint32_t id, int32_t* value) {
    return exported([&] {
        if (!value) return palFail(PAL_STATUS_NULL_ARGUMENT);
        if (id == KSR_PARAM_IGNORED) {
            *value = 0;
            return PAL_STATUS_SUCCESS;
        }
        PAL_TRY_ASSIGN(const ClientPtr client, ksrUsableClient(handle));
        PAL_TRY_ASSIGN(*value, ksrClientGetParameter(*client, id));
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrMatcherSetAccuracy(KsrHandle handle, uint32_t level) {
    return exported([&] {
        PAL_TRY_ASSIGN(const ClientPtr client, ksrUsableClient(handle));
        PAL_TRY(ksrClientSetAccuracy(*client, level));
        for (const SensorPtr& sensor : ksrClientSensors(*client)) palTolerate(ksrSyncMatcherAccuracy(*sensor));
        return PAL_STATUS_SUCCESS;
    });
}
