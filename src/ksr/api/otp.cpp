#include "ksr/otp.h"

#include "core/caller_buffer.h"
#include "ksr/api/exported_sensor.h"
#include "ksr/credentials/otp.h"

using namespace ksr;

PalStatus ksrExVIPCreateAuthData(KsrHandle handle, uint8_t type, const uint8_t* timestamp, KsrBuffer* applicationId,
                                 uint8_t* nonce, KsrBuffer* authData) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!isOtpType(type)) return palFail(PAL_STATUS_INVALID_PARAMETER);
        if (!timestamp || !applicationId || !applicationId->data || !nonce || !authData || !authData->data) {
            return palFail(PAL_STATUS_NULL_ARGUMENT);
        }
        const ByteSpan idRoom = spanOf(applicationId->data, applicationId->length);
        PAL_TRY_ASSIGN(const OtpAuthData made,
                       ksrExVIPCreateAuthData(*sensor.scs, type, viewOf(timestamp, KSR_OTP_TIMESTAMP_SIZE), idRoom));

        const std::string& id = made.applicationId;
        storeBytes(idRoom, 0, viewOf(id.c_str(), std::min(id.size() + 1, idRoom.size())));
        applicationId->length = static_cast<uint32_t>(id.size());
        storeBytes(spanOf(nonce, KSR_OTP_NONCE_SIZE), 0, made.nonce);
        storeBytes(spanOf(authData->data, KSR_OTP_AUTH_DATA_SIZE), 0, made.token);
        authData->length = static_cast<uint32_t>(made.tokenLength);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrExVIPProvisionOTPSeed(KsrHandle handle, uint8_t kind, uint8_t type, const uint8_t* nonce,
                                   const uint8_t* timestamp, uint32_t startTime, uint32_t timeStep, uint32_t clockDrift,
                                   const uint8_t* seedBlock, const uint8_t* digest, KsrBuffer* credential) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!isOtpKind(kind) || !isOtpType(type)) return palFail(PAL_STATUS_INVALID_PARAMETER);
        if (!nonce || !timestamp || !seedBlock || !digest || !credential) return palFail(PAL_STATUS_NULL_ARGUMENT);
        const OtpSeed seed{
            .kind = kind,
            .type = type,
            .nonce = viewOf(nonce, KSR_OTP_NONCE_SIZE),
            .timestamp = viewOf(timestamp, KSR_OTP_TIMESTAMP_SIZE),
            .enciphered = viewOf(seedBlock, KSR_OTP_SEED_BLOCK_SIZE),
            .digest = viewOf(digest, KSR_OTP_DIGEST_SIZE),
            .timing = {startTime, timeStep, clockDrift},
        };
        PAL_TRY_ASSIGN(const KsrOtpCredential made, ksrExVIPProvisionOTPSeed(*sensor.scs, seed));
        *credential = copyForCaller(made.bytes());
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrExVIPGetOTP(KsrHandle handle, void*, void*, const KsrBuffer* credential, KsrBuffer* password) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!password) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(const std::string digits, ksrExVIPGetOTP(*sensor.scs, viewOf(credential)));
        *password = {KSR_OTP_DIGITS, copyForCaller(viewOf(digits.c_str(), digits.size() + 1)).data};
        return PAL_STATUS_SUCCESS;
    });
}
