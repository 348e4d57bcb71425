#include "ksr/credentials/sso_capsule.h"

#include "ksr/credentials/sso_settings.h"
#include "pal/crypto/cipher.h"
#include "pal/crypto/hash.h"
#include "pal/crypto/random.h"

namespace ksr {
namespace {

constexpr uint8_t kCapsuleFormat = 1;
constexpr size_t kCapsuleKeySize = 16;
constexpr size_t kRegionHeaderSize = 32;
constexpr size_t kEmptyCapsuleSize = 1 + kSsoModulusSize + 2 * kSha256Size + kRegionHeaderSize;
constexpr size_t kLongestCapsulePayload = UINT32_MAX - kEmptyCapsuleSize - kAesBlockSize;
constexpr int kPackedDayShift = 27;
constexpr int kPackedYearShift = 16;  // the lowest field of the date

// The fields are added, where palTimeGetPacked merges their bits. That is the same until 2027; from then on merging
// gives pairs of months one number, and an expired capsule would open again a month later.
uint32_t capsuleTime(LocalTime time) {
    const uint32_t years = static_cast<uint32_t>(time.year - 1900);
    time.year = 1900;
    return palTimeGetPacked(time) + (years << kPackedYearShift);
}

// The day is the top field of a packed time. So in a later month the age can be negative, and on the same day of a
// later month or year it is smaller than one day's.
bool isWithinLifetime(uint32_t sealedAt, uint32_t lifetime, const LocalTime& time) {
    const uint32_t now = capsuleTime(time);
    if (now >> kPackedDayShift == sealedAt >> kPackedDayShift &&
        now >> kPackedYearShift != sealedAt >> kPackedYearShift) {
        return false;
    }
    const auto age = static_cast<int32_t>(now - sealedAt);
    return age >= 0 && age <= static_cast<int32_t>(lifetime);
}

Result<bool> hasSha256(ByteView data, ByteView expected) {
    PAL_TRY_ASSIGN(const SecretBytes digest, palCryptoDigest(data, PAL_CRYPTO_SHA256));
    return sameSecret(digest, expected);
}

Result<SsoPayload> payloadOfRegion(ByteView region, const SsoOccasion& now) {
    ByteReader in(region);
    const ByteView machine = in.bytes(now.machine.size());
    const uint32_t sealedAt = in.u32();
    const uint32_t lifetime = in.u32();
    const uint32_t length = in.skip(4).u32();  // after the length of the padding
    if (!sameBytes(machine, now.machine) || !isWithinLifetime(sealedAt, lifetime, now.time)) return SsoPayload();

    const ByteView payload = in.bytes(length);
    if (!in.ok()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return secretCopyOf(payload);
}

}  // namespace

Result<Bytes> scsSsoSeal(const RsaPublicKey& key, const SsoOccasion& now, ByteView payload, uint32_t lifetime) {
    if (payload.size() > kLongestCapsulePayload) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const auto length = static_cast<uint32_t>(payload.size());
    const auto padding = static_cast<uint32_t>((kAesBlockSize - length % kAesBlockSize) % kAesBlockSize);
    SecretWriter region;
    region.bytes(now.machine).u32(capsuleTime(now.time)).u32(lifetime).u32(padding).u32(length);
    region.bytes(payload).fill(padding);

    PAL_TRY_ASSIGN(const SecretBytes capsuleKey, palCryptoAesKeyGenerate(kCapsuleKeySize));
    PAL_TRY_ASSIGN(const Bytes wrappedKey, palCryptoRsaEncrypt(capsuleKey, key));
    PAL_TRY_ASSIGN(const SecretBytes keyDigest, palCryptoDigest(capsuleKey, PAL_CRYPTO_SHA256));
    PAL_TRY_ASSIGN(const SecretBytes regionDigest, palCryptoDigest(region.written(), PAL_CRYPTO_SHA256));
    SecretBytes iv = kSsoIvSetting.readExact();
    PAL_TRY(palCryptoEncrypt(region.written(), capsuleKey, iv, PAL_CRYPTO_AES_CBC));

    ByteWriter capsule;
    return capsule.u8(kCapsuleFormat)
        .bytes(wrappedKey)
        .bytes(keyDigest)
        .bytes(regionDigest)
        .bytes(region.written())
        .take();
}

Result<SsoPayload> scsSsoUnseal(const RsaPrivateKey& key, const SsoOccasion& now, ByteView capsule) {
    ByteReader in(capsule);
    const ByteView wrappedKey = in.skip(sizeof kCapsuleFormat).bytes(kSsoModulusSize);
    const ByteView keyDigest = in.bytes(kSha256Size);
    const ByteView regionDigest = in.bytes(kSha256Size);
    SecretBytes region = secretCopyOf(in.rest());
    if (region.size() < kRegionHeaderSize || region.size() % kAesBlockSize != 0) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }

    PAL_TRY_ASSIGN(const SecretBytes capsuleKey, palCryptoRsaDecrypt(wrappedKey, key));
    PAL_TRY_ASSIGN(const bool keyIsIntact, hasSha256(capsuleKey, keyDigest));
    if (!keyIsIntact || capsuleKey.size() != kCapsuleKeySize) return SsoPayload();

    SecretBytes iv = kSsoIvSetting.readExact();
    PAL_TRY(palCryptoDecrypt(region, capsuleKey, iv, PAL_CRYPTO_AES_CBC));
    PAL_TRY_ASSIGN(const bool regionIsIntact, hasSha256(region, regionDigest));
    if (!regionIsIntact) return SsoPayload();
    return payloadOfRegion(region, now);
}

Result<Bytes> scsSsoPrepareCapsule(ScsSensor& sensor, ByteView payload, uint32_t lifetime) {
    PAL_TRY_ASSIGN(const SsoKeyRecord record, scsSsoReadKeyRecord(sensor));
    PAL_TRY_ASSIGN(const SystemUuid machine, palSysInfoGetSystemUuid());
    PAL_TRY_ASSIGN(const RsaKeyPair keys, scsSsoUnlockKeyRecord(record, machine));
    return scsSsoSeal(keys.publicKey, {machine, palTimeGetLocal()}, payload, lifetime);
}

Result<SsoPayload> scsSsoOpenCapsule(ScsSensor& sensor, ByteView capsule) {
    PAL_TRY_ASSIGN(const SsoKeyRecord record, scsSsoReadKeyRecord(sensor));
    PAL_TRY_ASSIGN(const SystemUuid machine, palSysInfoGetSystemUuid());
    const Result<RsaKeyPair> keys = scsSsoUnlockKeyRecord(record, machine);
    // The sensor has moved to another machine together with the capsule.
    if (keys.status() == PAL_STATUS_VERIFY_FAILED) return SsoPayload();
    PAL_TRY(keys);
    return scsSsoUnseal(keys->privateKey, {machine, palTimeGetLocal()}, capsule);
}

}  // namespace ksr
