/*
 * Decides whether data carries the maker's signature. The firmware version picks one of the
 * maker's keys, and the signature is checked with it against a SHA-256 digest of the data. A
 * certificate read from the sensor passes through the same check, with a firmware patch loaded
 * around the command.
 */
#include "scs/security/certificate.h"

#include "pal/crypto/hash.h"
#include "pal/installation.h"
#include "scs/config/patches.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

// Firmware says in this bit of its owner-key flags which of its two keys the maker used.
constexpr uint8_t kSecondMakerKeyFlag = 0x20;

struct MakerKey {
    uint8_t major;
    uint8_t minor;
    bool second;
    BinarySetting modulus;
};

// Version 4.60 with 0x20 set in its owner-key flags takes MakerModulus460B, and without that bit
// MakerModulus460A. A version that has no row here has no key, so its signatures cannot be
// checked.
constexpr MakerKey kMakerKeys[] = {
    {4, 40, false, {kSensorKey, "MakerModulus440A", kMakerModulus}},
    {4, 40, true, {kSensorKey, "MakerModulus440B", kMakerModulus}},
    {4, 60, false, {kSensorKey, "MakerModulus460A", kMakerModulus}},
    {4, 60, true, {kSensorKey, "MakerModulus460B", kMakerModulus}},
};

ScsTask<Result<ScsCertificate>> readVerifiedCertificate(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const ScsCertificate answer, co_await scsTaskCommandGetCertificate(link));
    // The signature is checked over the whole array, so an answer that fills only part of it is
    // refused first.
    if (answer.length != answer.certificate.size()) co_return palFail(KSR_STATUS_BAD_LENGTH);
    PAL_CO_TRY(scsSensorVerifySignature(link.sensor(), answer.certificate, answer.signature));
    co_return answer;
}

}  // namespace

Result<RsaPublicKey> scsGetSensorPublicKey(const ScsFirmwareVersion& version) {
    const bool second = (version.ownerKeyFlags & kSecondMakerKeyFlag) != 0;
    for (const MakerKey& key : kMakerKeys) {
        if (version.is(key.major, key.minor) && key.second == second) {
            return RsaPublicKey{kRsaUsualExponent, reversedCopyOf(key.modulus.readExact())};
        }
    }
    return palFail(PAL_STATUS_INVALID_PARAMETER);
}

PalStatus scsSensorVerifySignature(const ScsSensor& sensor, ByteView data, ByteView signature) {
    PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(sensor));
    if (scsSensorIsSecurityMode3(sensor)) return palFail(PAL_STATUS_NOT_SUPPORTED);
    PAL_TRY_ASSIGN(const RsaPublicKey maker, scsGetSensorPublicKey(version));
    PAL_TRY_ASSIGN(const SecretBytes digest, palCryptoDigest(data, PAL_CRYPTO_SHA256));
    return palCryptoRsaVerify(reversedCopyOf(signature), digest, PAL_CRYPTO_SHA256, maker);
}

Result<ScsCertificate> scsSensorGetCertificate(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return scsTaskGetCertificate(link); });
}

ScsTask<Result<ScsCertificate>> scsTaskGetCertificate(ScsTaskLink& link) {
    PAL_CO_TRY(co_await scsTaskLoadOwnershipPatch(link, 0));
    const Result<ScsCertificate> certificate = co_await readVerifiedCertificate(link);
    // The patch is unloaded even when the read or the check failed. A good certificate is withheld
    // if the unloading fails.
    PAL_CO_TRY(firstFailure(certificate.status(), co_await scsTaskUnloadPatch(link)));
    co_return certificate;
}

}  // namespace ksr
