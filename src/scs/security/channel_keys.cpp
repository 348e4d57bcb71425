/*
 * Gathers what one handshake needs, in one of two forms chosen by the security mode. Outside mode
 * 5 that is the pairing key alone. In mode 5 it is the sensor's public key, the host's modulus and
 * a function that signs for the host. The sensor's key and the host's signature can come from the
 * application's callbacks, but only when nothing is stored for them.
 */
#include "scs/security/channel_keys.h"

#include "scs/commands/secure_builders.h"
#include "scs/security/certificate.h"
#include "scs/security/secrets.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

using SslSigner = decltype(SslCertificates::sign);

constexpr auto kIdentityLength = static_cast<uint32_t>(sizeof(ScsSensorIdentity));

// A failed fetch keeps its own status, because callers compare it with PAL_STATUS_TAG_NOT_FOUND to
// choose the callback.
Result<SecretBytes> wholeKey(Result<SecretBytes> key, size_t length) {
    if (key.ok() && key->size() != length) return palFail(PAL_STATUS_SIZE_MISMATCH);
    return key;
}

Result<SecretBytes> storedRsaNumber(ScsSensor& sensor, ScsSecretSlot slot) {
    return wholeKey(
        scsSharedSecretFetch(sensor, slot, ScsSecretStorage::Sensor, ScsSecretProtection::Plain, kRsa2048Size),
        kRsa2048Size);
}

// For a callback that fills a buffer and its length with one number.
template <class Call>
Result<Bytes> rsaNumberFrom(Call call) {
    Bytes number(kRsa2048Size);
    // Goes in as the room in the buffer and comes back as the length written. A shorter number is
    // refused, not padded.
    uint32_t length = kRsa2048Size;
    PAL_TRY(call(number.data(), &length));
    if (length != number.size()) return palFail(PAL_STATUS_SIZE_MISMATCH);
    return number;
}

Result<Bytes> readSensorModulus(ScsSensor& sensor, const ScsSensorIdentity& identity) {
    const Result<SecretBytes> modulus = storedRsaNumber(sensor, ScsSecretSlot::SensorCertificate);
    const ScsPublicKeyCallback supply = sensor.subsystem.params.publicKey;
    // A stored key of the wrong length is an error and does not lead to the callback. Without a
    // callback, the missing tag is itself the failure.
    if (modulus.status() == PAL_STATUS_TAG_NOT_FOUND && supply) {
        return rsaNumberFrom(std::bind_front(supply, identity.data(), kIdentityLength));
    }
    PAL_TRY(modulus);
    PAL_TRY_ASSIGN(const SecretBytes signature, storedRsaNumber(sensor, ScsSecretSlot::CertificateSignature));
    PAL_TRY(scsSensorVerifySignature(sensor, *modulus, signature));
    return copyOf(*modulus);
}

Result<SslSigner> readHostSigner(ScsSensor& sensor, const ScsSensorIdentity& identity) {
    const Result<SecretBytes> blob =
        scsSharedSecretFetch(sensor, ScsSecretSlot::HostPrivateKey, ScsSecretStorage::Sensor,
                             ScsSecretProtection::Sealed, kHostPrivateKeySize);
    if (blob.status() == PAL_STATUS_TAG_NOT_FOUND) {
        // A missing callback fails only once a signature is wanted, so a handshake in which the
        // sensor requests no certificate can do without it. The identity is captured by value
        // because the signer outlives this call.
        return [sign = sensor.subsystem.params.sign, identity](ByteView hashes) -> Result<Bytes> {
            if (!sign) return palFail(PAL_STATUS_TAG_NOT_FOUND);
            return rsaNumberFrom(std::bind_front(sign, identity.data(), kIdentityLength, hashes.data(),
                                                 static_cast<uint32_t>(hashes.size()), PAL_CRYPTO_SHA1_MD5));
        };
    }
    PAL_TRY(blob);
    PAL_TRY_ASSIGN(const RsaPrivateKey key, palCryptoRsaPrivateKeyCreate(*blob));
    return [key](ByteView hashes) { return palCryptoRsaSign(hashes, PAL_CRYPTO_SHA1_MD5, key); };
}

}  // namespace

Result<SslCredentials> scsSslReadCredentials(ScsSensor& sensor) {
    if (!scsSensorIsSecurityMode5(sensor)) {
        PAL_TRY_ASSIGN(SecretBytes key, wholeKey(scsSensorGetPairingKey(sensor), kPairingKeySize));
        return SslSharedKey{std::move(key)};
    }
    PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(sensor));
    PAL_TRY_ASSIGN(const Bytes sensorModulus, readSensorModulus(sensor, version.identity));
    PAL_TRY_ASSIGN(const SecretBytes hostModulus, storedRsaNumber(sensor, ScsSecretSlot::HostModulus));
    PAL_TRY_ASSIGN(SslSigner sign, readHostSigner(sensor, version.identity));
    // The sensor's modulus is reversed for the RSA code; the host's keeps its order, since the
    // handshake sends it as it stands.
    return SslCertificates{{kRsaUsualExponent, reversedCopyOf(sensorModulus)}, copyOf(hostModulus), std::move(sign)};
}

}  // namespace ksr
