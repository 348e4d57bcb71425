#include "ksr/credentials/otp.h"

#include "pal/crypto/hash.h"
#include "pal/installation.h"
#include "pal/text.h"
#include "scs/security/protected_data.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr uint32_t kOtpPatchKey = 20;
constexpr uint32_t kOtpTestPatchKey = 21;

uint32_t otpPatchKey() { return kOtpTestMode.read() != 0 ? kOtpTestPatchKey : kOtpPatchKey; }

// Null for a sensor in security mode 5 that has no identifier of its own.
Result<const std::string_view*> applicationIdOf(const ScsSensor& sensor) {
    if (scsSensorIsSecurityMode5(sensor)) {
        PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(sensor));
        if (version.is(4, 40)) return &kOtpApplicationId440;
        return version.is(4, 60) ? &kOtpApplicationId460 : nullptr;
    }
    if (scsSensorIsVipCapable(sensor)) return &kOtpApplicationIdTulmar;
    if (scsSensorIsPelmoFamily(sensor)) return &kOtpApplicationIdPelmo;
    return palFail(PAL_STATUS_NOT_SUPPORTED);
}

bool makesPasswordsInAnyMode(const ScsSensor& sensor) {
    return scsSensorIsVipCapable(sensor) || scsSensorIsPelmoFamily(sensor);
}

Result<std::string> chooseApplicationId(const ScsSensor& sensor, ByteView room) {
    PAL_TRY_ASSIGN(const std::string_view* const own, applicationIdOf(sensor));
    std::string id(own ? *own : textOf(room));
    if (id.size() > room.size()) return palFail(PAL_STATUS_SIZE_MISMATCH);
    if (kOtpTestMode.read() == 0) return id;

    // The test identifier takes the place of the text, but the length stays.
    if (kOtpApplicationId440.size() > room.size()) return palFail(PAL_STATUS_SIZE_MISMATCH);
    std::string testId(kOtpApplicationId440);
    testId.resize(id.size());
    return testId;
}

// 10 bytes: 4 zeros, the low 32 bits of the count of steps, big-endian, and 2 zeros. Before the start the count is
// negative, and its low 32 bits are sent like any other's.
Bytes counterBlock(const OtpTiming& timing) {
    constexpr size_t kZerosBefore = 4;
    constexpr size_t kZerosAfter = 2;
    const int64_t steps = (int64_t{palTimeGetSeconds()} - timing.start) / timing.step;
    return ByteWriter().fill(kZerosBefore).u32be(static_cast<uint32_t>(steps)).fill(kZerosAfter).take();
}

}  // namespace

Result<KsrOtpCredential> KsrOtpCredential::parse(ByteView record) {
    ByteReader in(record);
    const KsrOtpCredential credential{
        in.array<kWrappedSeedSize>(), in.array<KSR_OTP_DIGEST_SIZE>(), {in.u32(), in.u32(), in.u32()}};
    if (!in.ok() || !in.atEnd() || credential.timing.step == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return credential;
}

Bytes KsrOtpCredential::bytes() const {
    return ByteWriter().bytes(wrappedSeed).bytes(digest).u32(timing.start).u32(timing.step).u32(timing.drift).take();
}

Result<uint32_t> ksrOtpTruncate(ByteView digest, unsigned digits) {
    if (digest.size() != kSha1Size && digest.size() != kSha256Size) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const uint32_t value = loadU32be(digest, digest.back() & 0x0F) & 0x7FFFFFFF;
    uint64_t modulus = 1;
    for (; digits > 0 && modulus <= value; --digits) modulus *= 10;
    return static_cast<uint32_t>(value % modulus);
}

Result<std::string> ksrExVIPGetOTP(ScsSensor& sensor, ByteView credentialRecord) {
    if (!scsSensorIsSecurityMode5(sensor) && !makesPasswordsInAnyMode(sensor)) return palFail(PAL_STATUS_NOT_SUPPORTED);
    PAL_TRY_ASSIGN(const KsrOtpCredential credential, KsrOtpCredential::parse(credentialRecord));

    const Bytes counter = counterBlock(credential.timing);
    const ScsTotpParams params{KSR_OTP_SHA1, counter, credential.wrappedSeed, credential.digest};
    PAL_TRY_ASSIGN(const ScsVipToken reply, scsSensorVipCreateTotpToken(sensor, params, otpPatchKey()));
    PAL_TRY_ASSIGN(const uint32_t value, ksrOtpTruncate(slice(reply.token, 0, reply.length), KSR_OTP_DIGITS));
    return palFormat("%0*u", KSR_OTP_DIGITS, value);
}

Result<KsrOtpCredential> ksrExVIPProvisionOTPSeed(ScsSensor& sensor, const OtpSeed& seed) {
    if (seed.timing.step == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(const std::string_view* const ownId, applicationIdOf(sensor));
    if (!ownId && !makesPasswordsInAnyMode(sensor)) return palFail(PAL_STATUS_NOT_SUPPORTED);

    const ScsOtpSeedParams params{static_cast<uint8_t>(seed.kind | seed.type), seed.nonce, seed.timestamp,
                                  seed.enciphered, seed.digest};
    PAL_TRY_ASSIGN(const SecretBytes wrapped, scsSensorVipProvisionOtpSeed(sensor, params, otpPatchKey()));

    KsrOtpCredential credential{.timing = seed.timing};
    storeBytes(credential.wrappedSeed, 0, wrapped);
    storeBytes(credential.digest, 0, seed.digest);
    return credential;
}

Result<OtpAuthData> ksrExVIPCreateAuthData(ScsSensor& sensor, uint8_t type, ByteView timestamp, ByteView idRoom) {
    PAL_TRY_ASSIGN(std::string id, chooseApplicationId(sensor, idRoom));
    PAL_TRY_ASSIGN(ScsVipToken reply,
                   scsSensorVipCreateClientAuthToken(sensor, {type, timestamp, viewOf(id)}, otpPatchKey()));
    return OtpAuthData{std::move(id), std::move(reply.token), reply.length, std::move(reply.extra)};
}

}  // namespace ksr
