#include "scs/commands/secure_builders.h"

#include "scs/commands/request_writer.h"

namespace ksr {
namespace {

using Id = ScsWorkItemId;

constexpr size_t kOwnerDataSize = 64;
constexpr size_t kModulusSize = 256;
constexpr size_t kTakeOwnershipExSize = 845;
constexpr size_t kTemplateExtraSize = 64;  // the second data of DEC_VERIFY_TEMPLATE_DATA
constexpr size_t kTokenInputSize = 10;
constexpr size_t kApplicationIdSize = 128;
constexpr size_t kSeedFirstSize = 16;

// Which blocks of TAKE_OWNERSHIP_EX count.
constexpr uint16_t kHasParameterA = 0x01;
constexpr uint16_t kHasParameterB = 0x02;
constexpr uint16_t kHasParametersCD = 0x04;
constexpr uint16_t kHasModulus = 0x08;
constexpr uint16_t kHasFlashGeometry = 0x10;

Result<ScsCommandRequest> buildTwoBlocks(Id id, ByteView first, ByteView second) {
    return RequestWriter(id).u16(first.size()).u16(second.size()).data(first).data(second).checked();
}

}  // namespace

Result<ScsCommandRequest> scsBuildTakeOwnership(ByteView ownerData) {
    return RequestWriter(Id::TakeOwnership).u8(ownerData.size()).field(ownerData, kOwnerDataSize).checked();
}

Result<ScsCommandRequest> scsBuildTakeOwnershipEx(const ScsOwnershipExParams& params) {
    const bool hasPair = !params.parameterC.empty() && !params.parameterD.empty();
    uint16_t flags = kHasFlashGeometry;
    if (!params.parameterA.empty()) flags |= kHasParameterA;
    if (!params.parameterB.empty()) flags |= kHasParameterB;
    if (hasPair) flags |= kHasParametersCD;
    if (!params.modulus.empty()) flags |= kHasModulus;

    RequestWriter writer(Id::TakeOwnershipEx);
    writer.u16(flags).at(5).field(params.modulus, kModulusSize).u32(params.flashSize).u32(params.eraseBlockSize);
    writer.field(params.parameterA, kPairingKeySize).field(params.parameterB, kPairingKeySize);
    if (hasPair) writer.field(params.parameterC, kModulusSize).field(params.parameterD, kModulusSize);
    return writer.at(kTakeOwnershipExSize).checked();
}

Result<ScsCommandRequest> scsBuildResetOwnership(ByteView ownerData, ByteView ownerKey) {
    RequestWriter writer(Id::ResetOwnership);
    return writer.u8(ownerData.size()).field(ownerData, kOwnerDataSize).field(ownerKey, kPairingKeySize).checked();
}

Result<ScsCommandRequest> scsBuildMatchVerify(ByteView data, ByteView digest) {
    return RequestWriter(Id::MatchVerify).u16(data.size()).at(5).field(digest, kPairingKeySize).data(data).checked();
}

Result<ScsCommandRequest> scsBuildSignEncTemplateData(ByteView first, ByteView second) {
    return buildTwoBlocks(Id::SignEncTemplateData, first, second);
}

Result<ScsCommandRequest> scsBuildDecVerifyTemplateData(ByteView record, ByteView second, ByteView block) {
    RequestWriter writer(Id::DecVerifyTemplateData);
    writer.u16(record.size()).u16(second.size()).at(17).field(second, kTemplateExtraSize);
    return writer.field(block, kPairingKeySize).data(record).checked();
}

Result<ScsCommandRequest> scsBuildGetAuthData(ByteView first, ByteView second) {
    return buildTwoBlocks(Id::GetAuthData, first, second);
}

Result<ScsCommandRequest> scsBuildVipCreateClientAuthToken(const ScsClientAuthParams& params) {
    RequestWriter writer(Id::VipCreateClientAuthToken);
    writer.u8(params.type).u32(params.applicationId.size()).field(params.input, kTokenInputSize);
    writer.field(params.applicationId, kApplicationIdSize);
    return writer.checked();
}

Result<ScsCommandRequest> scsBuildVipProvisionOtpSeed(const ScsOtpSeedParams& params) {
    RequestWriter writer(Id::VipProvisionOtpSeed);
    writer.u8(params.kind).field(params.first, kSeedFirstSize).field(params.second, kTokenInputSize);
    return writer.at(33).field(params.third, kCredentialSize).field(params.block, kPairingKeySize).checked();
}

Result<ScsCommandRequest> scsBuildVipCreateTotpToken(const ScsTotpParams& params) {
    RequestWriter writer(Id::VipCreateTotpToken);
    writer.u8(params.kind).at(17).field(params.counter, kTokenInputSize);
    return writer.at(33).field(params.credential, kCredentialSize).field(params.block, kPairingKeySize).checked();
}

}  // namespace ksr
