#include "scs/commands/secure_commands.h"

#include "pal/crypto/aes.h"
#include "pal/settings.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

using Id = ScsWorkItemId;

constexpr size_t kRsaSize = 256;
constexpr size_t kMatchContextSize = 16;
constexpr size_t kTokenSize = 32;
constexpr size_t kTokenExtraSize = 16;
constexpr uint8_t kRsaSignatureKind = 1;

SecretBytes readSecret(ByteReader& reply, size_t size) { return secretCopyOf(reply.bytes(size)); }

SecretBytes readCounted(ByteReader& reply) { return readSecret(reply, reply.u16()); }

ScsVipToken readToken(ByteReader& reply, size_t extraSize) {
    ScsVipToken token{reply.u8(), readSecret(reply, kTokenSize), readSecret(reply, extraSize)};
    if (token.length > kTokenSize) reply.fail();
    return token;
}

PalStatus encryptPayload(SensorDevice& device, ScsCommandRequest& request, size_t offset) {
    if (!device.requiresEncryption()) return PAL_STATUS_SUCCESS;
    if (!device.security.payloadCipher) return palFail(PAL_STATUS_INVALID_HANDLE);
    // The cipher takes whole blocks. The lengths in the request stay true.
    request.bytes.resize(request.bytes.size() + toWholeAesBlocks(request.bytes.size() - offset));
    return device.security.payloadCipher->encrypt(ByteSpan(request.bytes).subspan(offset));
}

PalStatus decryptPayload(SensorDevice& device, SecretBytes& payload) {
    if (!device.requiresEncryption()) return PAL_STATUS_SUCCESS;
    if (!device.security.payloadCipher) return palFail(PAL_STATUS_INVALID_HANDLE);
    return device.security.payloadCipher->decrypt(payload);
}

ScsOwnerKeys readOwnerKeys(ByteReader& reply) {
    return ScsOwnerKeys{readSecret(reply, kPairingKeySize), readSecret(reply, kPairingKeySize)};
}

SecretBytes readOwnerRecord(ByteReader& reply) { return readSecret(reply.skip(2), kRsaSize); }

template <class Read>
auto parseWhole(const ScsReplyData& reply, Read read) -> Result<std::invoke_result_t<Read, ByteReader&>> {
    ByteReader reader(reply);
    auto value = read(reader);
    if (!reader.ok()) return palFail(KSR_STATUS_BAD_LENGTH);
    return value;
}

// A request, sent with the link, and its reply read with `read`, which takes a ByteReader&. Give it a named request:
// gcc 12 destroys a temporary one twice.
template <class Read>
auto askAndParse(ScsTaskLink& link, Result<ScsCommandRequest> request, Read read)
    -> ScsTask<Result<std::invoke_result_t<Read, ByteReader&>>> {
    PAL_CO_TRY_ASSIGN(const ScsReplyData reply, co_await link.ask(std::move(request)));
    co_return parseWhole(reply, read);
}

}  // namespace

Result<ScsOwnerKeys> scsCommandTakeOwnership(ScsSensor& sensor, ByteView ownerData) {
    return scsSensorQuery(sensor, scsBuildTakeOwnership(ownerData), readOwnerKeys, kTakeOwnershipTimeout);
}

Result<SecretBytes> scsCommandTakeOwnershipEx(ScsSensor& sensor, const ScsOwnershipExParams& params) {
    return scsSensorQuery(sensor, scsBuildTakeOwnershipEx(params), readOwnerRecord, kTakeOwnershipTimeout);
}

Result<ScsOwnerKeys> scsParseTakeOwnership(const ScsReplyData& reply) { return parseWhole(reply, readOwnerKeys); }

Result<SecretBytes> scsParseTakeOwnershipEx(const ScsReplyData& reply) { return parseWhole(reply, readOwnerRecord); }

PalStatus scsCommandResetOwnership(ScsSensor& sensor, ByteView ownerData, ByteView ownerKey) {
    return scsSensorCommand(sensor, scsBuildResetOwnership(ownerData, ownerKey));
}

PalStatus scsCommandDecommission(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY(scsSensorCommand(sensor, scsCommandAlloc(Id::Decommission)));
        // The two owner keys, each named by its slot.
        PAL_TRY_ASSIGN(const std::string key, scsDeviceIdentityKey(device));
        palTolerate(palRegDeleteValue(key, "1"));
        if (device.securityMode != ScsSecurityMode::Mode5) palTolerate(palRegDeleteValue(key, "8"));
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus scsCommandRewritePmSector(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return scsTaskCommandRewritePmSector(link); });
}

ScsTask<PalStatus> scsTaskCommandRewritePmSector(ScsTaskLink& link) {
    co_return statusOf(co_await link.ask(scsCommandAlloc(Id::RewritePmSector)));
}

Result<ScsOwnershipInfo> scsCommandGetOwnershipInfo(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (!device->isFirmware(4, 21)) return ScsOwnershipInfo{};
    PAL_TRY_ASSIGN(const ScsReplyData reply, scsSensorExecute(sensor, scsCommandAlloc(Id::GetOwnershipInfo)));
    return scsParseOwnershipInfo(reply);
}

Result<ScsOwnershipInfo> scsParseOwnershipInfo(const ScsReplyData& reply) {
    ByteReader reader(reply);
    const ScsOwnershipInfo info{reader.u16(), reader.u16()};
    if (!reader.ok()) return palFail(KSR_STATUS_BAD_LENGTH);
    return info;
}

Result<ScsCertificate> scsCommandGetCertificate(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return scsTaskCommandGetCertificate(link); });
}

ScsTask<Result<ScsCertificate>> scsTaskCommandGetCertificate(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const ScsReplyData reply, co_await link.ask(scsCommandAlloc(Id::GetCertificate)));
    co_return parseWhole(reply, [](ByteReader& answer) {
        return ScsCertificate{answer.u16(), answer.u32(), answer.array<kRsaSize>(), answer.array<kRsaSize>()};
    });
}

Result<ScsPrintSignature> scsCommandGetPrintSignature(ScsSensor& sensor) {
    const size_t padding = scsSensorIsSecurityMode3(sensor) ? 0 : 1;
    return scsSensorQuery(sensor, scsCommandAlloc(Id::GetPrintSignature), [&](ByteReader& reply) {
        const uint8_t kind = reply.u8();
        const size_t size = kind == kRsaSignatureKind ? kRsaSize : kPairingKeySize;
        return ScsPrintSignature{kind, copyOf(reply.skip(padding).bytes(size))};
    });
}

Result<SecretBytes> scsCommandMatchVerify(ScsSensor& sensor, ByteView data, ByteView digest, ByteView digestKey) {
    return scsRunInPlace(sensor,
                         [&](ScsTaskLink& link) { return scsTaskCommandMatchVerify(link, data, digest, digestKey); });
}

ScsTask<Result<SecretBytes>> scsTaskCommandMatchVerify(ScsTaskLink& link, ByteView data, ByteView digest,
                                                       ByteView digestKey) {
    SensorDevice& device = link.device();
    SecretBytes block = secretCopyOf(digest);
    if (device.securityMode == ScsSecurityMode::Mode5) {
        if (digestKey.size() != block.size()) co_return palFail(PAL_STATUS_INVALID_PARAMETER);
        std::ranges::transform(block, digestKey, block.begin(), std::bit_xor<uint8_t>());
    }
    PAL_CO_TRY_ASSIGN(ScsCommandRequest request, scsBuildMatchVerify(data, block));
    PAL_CO_TRY(encryptPayload(device, request, kMatchVerifyPayloadOffset));

    const auto parse = [](ByteReader& reply) {
        const uint16_t length = reply.u16();
        return readSecret(reply.skip(kMatchContextSize), length);
    };
    PAL_CO_TRY_ASSIGN(SecretBytes answer, co_await askAndParse(link, std::move(request), parse));
    PAL_CO_TRY(decryptPayload(device, answer));
    // This firmware says no with an answer that is all padding.
    if (answer.empty() && device.requiresEncryption() && device.isFirmware(4, 30)) {
        co_return palFail(KSR_STATUS_COMMAND_REJECTED);
    }
    co_return answer;
}

Result<SecretBytes> scsCommandSignEncTemplateData(ScsSensor& sensor, ByteView first, ByteView second) {
    return scsRunInPlace(sensor,
                         [&](ScsTaskLink& link) { return scsTaskCommandSignEncTemplateData(link, first, second); });
}

ScsTask<Result<SecretBytes>> scsTaskCommandSignEncTemplateData(ScsTaskLink& link, ByteView first, ByteView second) {
    PAL_CO_TRY_ASSIGN(ScsCommandRequest request, scsBuildSignEncTemplateData(first, second));
    if (!first.empty()) PAL_CO_TRY(encryptPayload(link.device(), request, kSignEncPayloadOffset));
    PAL_CO_TRY_ASSIGN(const ScsReplyData reply, co_await link.ask(std::move(request)));
    co_return parseWhole(reply, readCounted);
}

Result<ScsTemplateData> scsCommandDecVerifyTemplateData(ScsSensor& sensor, ByteView record, ByteView second,
                                                        ByteView block) {
    return scsRunInPlace(
        sensor, [&](ScsTaskLink& link) { return scsTaskCommandDecVerifyTemplateData(link, record, second, block); });
}

ScsTask<Result<ScsTemplateData>> scsTaskCommandDecVerifyTemplateData(ScsTaskLink& link, ByteView record,
                                                                     ByteView second, ByteView block) {
    Result<ScsCommandRequest> request = scsBuildDecVerifyTemplateData(record, second, block);
    co_return co_await askAndParse(link, std::move(request), [](ByteReader& reply) {
        const uint16_t firstSize = reply.u16();
        const uint16_t secondSize = reply.u16();
        return ScsTemplateData{readSecret(reply, firstSize), readSecret(reply, secondSize)};
    });
}

Result<SecretBytes> scsCommandGetAuthData(ScsSensor& sensor, ByteView first, ByteView second) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return scsTaskCommandGetAuthData(link, first, second); });
}

ScsTask<Result<SecretBytes>> scsTaskCommandGetAuthData(ScsTaskLink& link, ByteView first, ByteView second) {
    Result<ScsCommandRequest> request = scsBuildGetAuthData(first, second);
    PAL_CO_TRY_ASSIGN(SecretBytes data, co_await askAndParse(link, std::move(request), readCounted));
    PAL_CO_TRY(decryptPayload(link.device(), data));
    co_return data;
}

Result<ScsVipToken> scsCommandVipCreateClientAuthToken(ScsSensor& sensor, const ScsClientAuthParams& params) {
    return scsRunInPlace(sensor,
                         [&](ScsTaskLink& link) { return scsTaskCommandVipCreateClientAuthToken(link, params); });
}

ScsTask<Result<ScsVipToken>> scsTaskCommandVipCreateClientAuthToken(ScsTaskLink& link,
                                                                    const ScsClientAuthParams& params) {
    Result<ScsCommandRequest> request = scsBuildVipCreateClientAuthToken(params);
    co_return co_await askAndParse(link, std::move(request),
                                   [](ByteReader& reply) { return readToken(reply, kTokenExtraSize); });
}

Result<ScsVipToken> scsCommandVipCreateTotpToken(ScsSensor& sensor, const ScsTotpParams& params) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return scsTaskCommandVipCreateTotpToken(link, params); });
}

ScsTask<Result<ScsVipToken>> scsTaskCommandVipCreateTotpToken(ScsTaskLink& link, const ScsTotpParams& params) {
    Result<ScsCommandRequest> request = scsBuildVipCreateTotpToken(params);
    co_return co_await askAndParse(link, std::move(request), [](ByteReader& reply) { return readToken(reply, 0); });
}

Result<SecretBytes> scsCommandVipProvisionOtpSeed(ScsSensor& sensor, const ScsOtpSeedParams& params) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return scsTaskCommandVipProvisionOtpSeed(link, params); });
}

ScsTask<Result<SecretBytes>> scsTaskCommandVipProvisionOtpSeed(ScsTaskLink& link, const ScsOtpSeedParams& params) {
    Result<ScsCommandRequest> request = scsBuildVipProvisionOtpSeed(params);
    co_return co_await askAndParse(link, std::move(request),
                                   [](ByteReader& reply) { return readSecret(reply, kCredentialSize); });
}

}  // namespace ksr
