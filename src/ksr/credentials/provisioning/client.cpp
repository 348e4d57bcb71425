#include "ksr/credentials/provisioning/client.h"

#include "client/sensor_state.h"
#include "pal/installation.h"
#include "scs/config/patches.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr StringSetting kManufacturerSetting{kOtpKey, "vipManufacturer", kOtpManufacturer};
constexpr size_t kCipherIvSize = 16;
constexpr size_t kCipherSize = 48;

ByteView atMost(size_t count, ByteView bytes) { return bytes.first(std::min(count, bytes.size())); }

std::string modelOf(const KsrSensor& sensor, const KsrDeviceInfo& info) {
    if (info.firmwareMajor == 4 && info.firmwareMinor == 40) return "KSN210";
    if (info.firmwareMajor == 4 && info.firmwareMinor == 60) return "KSN230";
    return scsSensorIsPelmoFamily(*sensor.scs) ? "KSN6040" : "KSN6020";
}

Result<std::string> platformName(std::optional<WideStringView> given, uint32_t testMode) {
    if (given) return palWideToStr(*given, kPathCapacity);
    return testMode != 0 ? "FingerPrintSensor Test" : "FingerPrintSensor";
}

OtpProvisionRequest describe(const KsrSensor& sensor, const OtpAuthData& proof) {
    OtpProvisionRequest request{
        .tokenModel = "KRFS",
        .otpAlgorithm = "HMAC-SHA1-TRUNC-6DIGITS",
        .encryptionAlgorithm = "AES128-CBC",
        .manufacturer = kManufacturerSetting.read(),
        .applicationId = proof.applicationId,
        .nonce = copyOf(proof.nonce),
        .authenticationData = copyOf(slice(proof.token, 0, proof.tokenLength)),
    };
    if (KsrDeviceInfo info{}; ksrSensorGetDeviceInfo(sensor, info) == PAL_STATUS_SUCCESS) {
        request.serialNumber = palToHex(info.serial);
        request.model = modelOf(sensor, info);
    }
    return request;
}

Result<OtpProvision> provision(const KsrSensor& sensor, std::optional<WideStringView> platform,
                               const HttpsTransport& transport) {
    const std::string time = std::to_string(static_cast<int32_t>(palTimeGetSeconds()));
    const ByteView timestamp = atMost(KSR_OTP_TIMESTAMP_SIZE, viewOf(time));
    const std::array<uint8_t, KSR_OTP_LONGEST_APPLICATION_ID> idRoom{};
    PAL_TRY_ASSIGN(const OtpAuthData proof, ksrExVIPCreateAuthData(*sensor.scs, KSR_OTP_SHA1, timestamp, idRoom));

    const uint32_t testMode = kOtpTestMode.read();
    OtpProvisionRequest request = describe(sensor, proof);
    request.clientTimestamp = time;
    PAL_TRY_ASSIGN(request.platform, platformName(platform, testMode));
    PAL_TRY_ASSIGN(const OtpProvisionResponse response, ksrOtpCallService(request, testMode, transport));
    if (response.cipher.size() != kCipherSize) return palFail(PAL_STATUS_INVALID_PARAMETER);

    const OtpSeed seed{
        .nonce = proof.nonce,
        .timestamp = timestamp,
        .enciphered = ByteView(response.cipher).subspan(kCipherIvSize),
        .digest = atMost(KSR_OTP_DIGEST_SIZE, response.digest),
        .timing = response.timing,
    };
    PAL_TRY_ASSIGN(const KsrOtpCredential credential, ksrExVIPProvisionOTPSeed(*sensor.scs, seed));
    return OtpProvision{response.secretId, credential};
}

}  // namespace

Result<OtpProvisionResponse> ksrOtpCallService(const OtpProvisionRequest& request, uint32_t testMode,
                                               const HttpsTransport& transport) {
    const std::string requestId = ksrOtpRequestId();
    PAL_TRY_ASSIGN(const std::string document, ksrOtpBuildRequest(request, requestId));
    const StringSetting url{kOtpKey, "vipSvcURL", testMode == 1 ? kOtpTestServiceUrl : kOtpServiceUrl};
    PAL_TRY_ASSIGN(const std::string reply, ksrHttpPostXml(url.read(), document, transport));
    return ksrOtpParseResponse(reply, requestId);
}

Result<OtpProvision> ksrOtpProvision(const KsrSensor& sensor, std::optional<WideStringView> platform,
                                     const HttpsTransport& transport) {
    Result<OtpProvision> outcome = provision(sensor, platform, transport);
    palTolerate(scsSensorLoadBasePatch(*sensor.scs));
    return outcome;
}

}  // namespace ksr
