#include "ksr/workflows/auth_data.h"

#include "ksr/workflows.h"
#include "ksr/workflows/match.h"
#include "scs/capture/get_print.h"
#include "scs/config/patches.h"
#include "scs/security/auth_record.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr size_t kChallengeSize = 32;

PalStatus checkSecureDataMode(const KsrSensor& sensor) {
    return scsSensorIsSecureDataMode(*sensor.scs) ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_NOT_SUPPORTED);
}

Result<SecretBytes> ksrExSealAuthData(const KsrSensor& sensor, ByteView key, uint32_t kind, ByteView authData) {
    PAL_TRY_ASSIGN(const SecretBytes sealed, ksrRecordSeal(sensor, authData, static_cast<uint16_t>(kind), key));
    return SecretWriter().u32(static_cast<uint32_t>(authData.size())).bytes(sealed).take();
}

Result<ByteView> sealedRecordIn(ByteView enrolled) {
    ByteReader in(enrolled);
    const uint32_t plainLength = in.u32();
    if (plainLength >= in.remaining()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return in.rest();
}

PalStatus captureBriefly(ScsSensor& sensor) {
    constexpr uint32_t kTwoLines = 576;
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY(scsSensorLoadCapturePatch(sensor));
        return scsSensorCaptureRaw(sensor, kTwoLines, {.set = device.config.set.get()}).status();
    });
}

}  // namespace

Result<SecretBytes> ksrExEnrollAuthData(const KsrSensor& sensor, ByteView userId, ByteView entryData, uint32_t kind,
                                        ByteView authData) {
    PAL_TRY(checkSecureDataMode(sensor));
    PAL_TRY_ASSIGN(const KeyBlock block, ksrSensorKeyBlockGetKey(sensor, userId, entryData));
    return ksrExSealAuthData(sensor, block.key, kind, authData);
}

Result<SecretBytes> ksrExEnrollAuthDataAlt(const KsrSensor& sensor, ByteView userId, ByteView key, uint32_t kind,
                                           ByteView authData) {
    PAL_TRY(checkSecureDataMode(sensor));
    PAL_TRY_ASSIGN(const SecretBytes place, ksrSensorApplicationPlace(sensor));
    PAL_TRY_ASSIGN(const KeyBlock block, ksrSensorKeyBlockOf(sensor, userId, place));
    if (!sameSecret(block.key, key)) return palFail(KSR_STATUS_NOT_AUTHORIZED);
    return ksrExSealAuthData(sensor, key, kind, authData);
}

Result<SecretBytes> ksrExGetAuthToken(const KsrSensor& sensor, const AuthTokenRequest& request) {
    PAL_TRY(checkSecureDataMode(sensor));
    PAL_TRY_ASSIGN(const ByteView sealed, sealedRecordIn(request.enrolled));
    PAL_TRY_ASSIGN(const KeyBlock block, ksrSensorKeyBlockGetKey(sensor, request.userId, request.entryData));
    const bool challenged = request.mode == KSR_AUTH_TOKEN_CHALLENGE;
    if (challenged && request.challenge.size() != kChallengeSize) return palFail(PAL_STATUS_INVALID_PARAMETER);

    // Only the block that the match restored, or the enrolment saved, stands for the swipe: one that a bind, a pack or
    // a store made since names the same user and entry, and vouches for nobody.
    PAL_TRY_ASSIGN(const ScsMatchContext context, scsSensorGetMatchContext(*sensor.scs));
    PAL_TRY(ksrSensorKeyBlockCheckMatch(block, context.keyBlock));
    PAL_TRY(ksrExCheckLastCapture(sensor, context.capture));
    PAL_TRY(ksrExConfirmMatch(sensor, context.templatePart, context.data));
    return ksrRecordUnwrap(sensor, sealed, challenged ? request.challenge : ByteView());
}

Result<SecretBytes> ksrExGetAuthTokenCapture(const KsrSensor& sensor, DssAppStorage& appStorage,
                                             const AuthTokenRequest& request) {
    PAL_TRY(ksrUseAppStorage(sensor, appStorage));
    PAL_TRY(checkSecureDataMode(sensor));
    PAL_TRY(ksrExFindUser(appStorage, request.userId));
    if (scsSensorIsSecurityMode3(*sensor.scs)) PAL_TRY(captureBriefly(*sensor.scs));
    return ksrExGetAuthToken(sensor, request);
}

}  // namespace ksr
