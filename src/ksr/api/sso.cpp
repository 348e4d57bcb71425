#include "ksr/sso.h"

#include "core/caller_buffer.h"
#include "ksr/api/exported_sensor.h"
#include "ksr/credentials/sso_capsule.h"
#include "ksr/credentials/sso_user_data.h"

using namespace ksr;

PalStatus ksrPrepareSSOCapsule(KsrHandle handle, uint32_t payloadLength, const uint8_t* payload, uint32_t lifetime,
                               KsrBuffer* capsule) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!payload || !capsule) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(const Bytes sealed, scsSsoPrepareCapsule(*sensor.scs, viewOf(payload, payloadLength), lifetime));
        *capsule = copyForCaller(sealed);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrGetSSOPayloadFromCapsule(KsrHandle handle, uint32_t capsuleLength, const uint8_t* capsule,
                                      KsrBuffer* payload) {
    if (payload) *payload = {};
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!capsule || !payload) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(const SsoPayload opened, scsSsoOpenCapsule(*sensor.scs, viewOf(capsule, capsuleLength)));
        if (opened) *payload = copyForCaller(*opened);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrGenerateAndStoreSSOKeys(KsrHandle, void*) {
    return exported([] { return palFail(PAL_STATUS_NOT_SUPPORTED); });
}

PalStatus ksrSSOEncryptORDecryptUserSSOData(const uint8_t* data, uint32_t length, uint8_t** out, uint32_t* outLength,
                                            const uint8_t* binding, uint32_t bindingLength, uint32_t seal,
                                            uint32_t timeLow, uint32_t timeHigh) {
    return exported([&] {
        if (out) *out = nullptr;
        if (outLength) *outLength = 0;
        if (!data || length == 0 || !out || !outLength) return palFail(PAL_STATUS_NULL_ARGUMENT);

        const Bytes zeros(binding ? 0 : bindingLength);
        const ByteView bound = binding ? viewOf(binding, bindingLength) : zeros;
        const auto convert = seal != 0 ? ksrSsoSealUserData : ksrSsoOpenUserData;
        PAL_TRY_ASSIGN(const SecretBytes result,
                       convert(viewOf(data, length), bound, uint64_t{timeHigh} << 32 | timeLow));
        const KsrBuffer copy = copyForCaller(result);
        *out = copy.data;
        *outLength = copy.length;
        return PAL_STATUS_SUCCESS;
    });
}
