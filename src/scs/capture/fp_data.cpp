#include "scs/capture/fp_data.h"

#include "pal/crypto/cipher.h"
#include "pal/crypto/random.h"
#include "scs/security/channel.h"

namespace ksr {
namespace {

constexpr uint32_t kFirstEncryptingFirmware = 0x0414;
constexpr uint32_t kEncryptImageControl = 0x300;

uint8_t keySizeCode(size_t keyLength) { return keyLength == 16 ? 1 : keyLength == 24 ? 2 : 4; }

ScsFpDigest::Kind digestKindOf(const SensorDevice& device) {
    if (device.securityMode != ScsSecurityMode::Mode5) return ScsFpDigest::Kind::Hmac;
    return device.isFirmware(4, 40) ? ScsFpDigest::Kind::SampledMd5 : ScsFpDigest::Kind::Sha256;
}

PalStatus scsDecryptFingerprintData(SensorDevice& device, ByteSpan data) {
    ScsCaptureState& capture = device.capture;
    // The lines that wake the host are sent in the clear.
    if (capture.store.active && capture.store.head.empty()) {
        data = data.subspan(std::min(data.size(), capture.store.lineSize));
    }
    if (data.empty()) return PAL_STATUS_SUCCESS;

    PalStatus status = scsDeviceDecryptWith(device, capture.nonces, data);
    if (status == PAL_STATUS_SUCCESS) status = capture.digest.feed(data);
    if (status != PAL_STATUS_SUCCESS) palTolerate(scsDeviceFpDigestFinish(device, KeepDigest::No));
    return status;
}

PalStatus drawCaptureKeys(SensorDevice& device, bool withDigest, uint32_t lineSize) {
    ScsCaptureState& capture = device.capture;
    PAL_TRY(scsDeviceFpDigestFinish(device, withDigest ? KeepDigest::No : KeepDigest::Yes));
    PAL_TRY(scsSslGetKeyLength(device));
    PAL_TRY(palCryptoRng(capture.nonces.key));
    PAL_TRY(palCryptoRng(capture.nonces.iv));
    return withDigest ? capture.digest.begin(digestKindOf(device), lineSize) : PAL_STATUS_SUCCESS;
}

}  // namespace

bool scsDeviceEncryptsFpData(const SensorDevice& device) {
    if (!device.security.channel || !device.security.channel->established()) return false;
    const ScsFirmwareVersion version = device.version.get().value_or(ScsFirmwareVersion{});
    const bool capable = version.major * 256u + version.minor >= kFirstEncryptingFirmware;
    return palRegReadDword(kSensorKey, "encryptFPData", capable) != 0;
}

Result<SecretBytes> scsGetPrintEncryptImageBlock(SensorDevice& device, bool withDigest, uint32_t lineSize) {
    if (const PalStatus drawn = drawCaptureKeys(device, withDigest, lineSize); drawn != PAL_STATUS_SUCCESS) {
        palTolerate(scsDeviceFpDigestFinish(device, KeepDigest::No));
        return drawn;
    }
    ScsCaptureState& capture = device.capture;
    capture.decrypt = [&device](ByteSpan data) { return scsDecryptFingerprintData(device, data); };

    SecretWriter block;
    block.bytes(capture.nonces.key).bytes(capture.nonces.iv);
    if (withDigest) block.bytes(capture.digest.key());
    block.padTo(kEncryptImageSecretSize).u32(0).u32(kEncryptImageControl);
    return block.u8(keySizeCode(*scsSslGetKeyLength(device))).u8(1).take();
}

PalStatus scsDeviceDecryptWith(const SensorDevice& device, ScsCaptureNonces& nonces, ByteSpan data) {
    PAL_TRY_ASSIGN(const size_t keyLength, scsSslGetKeyLength(device));
    return palCryptoDecrypt(data, slice(nonces.key, 0, keyLength), mutableSlice(nonces.iv, 0, kAesBlockSize),
                            PAL_CRYPTO_AES_CBC);
}

PalStatus scsDeviceFpDigestFinish(SensorDevice& device, KeepDigest keep) {
    device.capture.decrypt = nullptr;
    device.capture.nonces = {};
    if (keep == KeepDigest::No) device.capture.digest.forget();
    return device.capture.digest.finish();
}

PalStatus scsSensorFpDigestFinish(ScsSensor& sensor, KeepDigest keep) {
    return scsOnDevice(sensor, [keep](SensorDevice& device) { return scsDeviceFpDigestFinish(device, keep); });
}

Result<ScsFpDigest::Block> scsSensorGetFpDigest(ScsSensor& sensor) {
    return scsOnDevice(
        sensor, [](SensorDevice& device) -> Result<ScsFpDigest::Block> { return device.capture.digest.value(); });
}

Result<ScsCaptureMark> scsSensorGetLastCapture(ScsSensor& sensor) {
    return scsOnDevice(sensor, [](SensorDevice& device) -> Result<ScsCaptureMark> {
        return ScsCaptureMark{device.capture.lastCapture, device.capture.digest.value()};
    });
}

}  // namespace ksr
