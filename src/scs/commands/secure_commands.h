// The ownership, template and one-time-password commands as blocking calls, from any thread, and several as tasks. They
// encipher and decipher payloads where the sensor requires it; agreeing on the key and loading patches is the caller's
// part.
#pragma once

#include "scs/commands/secure_builders.h"
#include "scs/commands/send.h"
#include "scs/commands/task.h"

namespace ksr {

struct ScsOwnerKeys {
    SecretBytes keyA;  // 32 bytes each
    SecretBytes keyB;
};
// The sensor makes keys and rewrites its flash meanwhile.
inline constexpr Millis kTakeOwnershipTimeout = 120000;
// These two wait up to kTakeOwnershipTimeout. The second gives the 256-byte owner record.
Result<ScsOwnerKeys> scsCommandTakeOwnership(ScsSensor& sensor, ByteView ownerData);
Result<SecretBytes> scsCommandTakeOwnershipEx(ScsSensor& sensor, const ScsOwnershipExParams& params);
// What the replies of those two give, for a request that was sent with a completion.
Result<ScsOwnerKeys> scsParseTakeOwnership(const ScsReplyData& reply);
Result<SecretBytes> scsParseTakeOwnershipEx(const ScsReplyData& reply);
// `ownerKey` is key B, and empty in security mode 5.
PalStatus scsCommandResetOwnership(ScsSensor& sensor, ByteView ownerData, ByteView ownerKey);
// Also deletes the pairing secrets that the host keeps for the sensor.
PalStatus scsCommandDecommission(ScsSensor& sensor);
PalStatus scsCommandRewritePmSector(ScsSensor& sensor);
ScsTask<PalStatus> scsTaskCommandRewritePmSector(ScsTaskLink& link);

struct ScsOwnershipInfo {
    uint16_t state = 0xFFFF;
    uint16_t info = 0xFFFF;
};
// Only firmware 4.21 is asked; any other gets the values above.
Result<ScsOwnershipInfo> scsCommandGetOwnershipInfo(ScsSensor& sensor);
// What its reply gives, for a request that was sent with a completion.
Result<ScsOwnershipInfo> scsParseOwnershipInfo(const ScsReplyData& reply);

struct ScsCertificate {
    uint32_t length;
    uint32_t secondValue;
    std::array<uint8_t, 256> certificate;
    std::array<uint8_t, 256> signature;
};
Result<ScsCertificate> scsCommandGetCertificate(ScsSensor& sensor);
ScsTask<Result<ScsCertificate>> scsTaskCommandGetCertificate(ScsTaskLink& link);

struct ScsPrintSignature {
    uint8_t kind;
    Bytes signature;  // 256 bytes for kind 1, else 32
};
Result<ScsPrintSignature> scsCommandGetPrintSignature(ScsSensor& sensor);

// In security mode 5 `digest` is masked with `digestKey`, the key of the capture that it is of.
Result<SecretBytes> scsCommandMatchVerify(ScsSensor& sensor, ByteView data, ByteView digest, ByteView digestKey);
ScsTask<Result<SecretBytes>> scsTaskCommandMatchVerify(ScsTaskLink& link, ByteView data, ByteView digest,
                                                       ByteView digestKey);
// Gives the protected record.
Result<SecretBytes> scsCommandSignEncTemplateData(ScsSensor& sensor, ByteView first, ByteView second);
// The same as a task. What the two views show must outlive it.
ScsTask<Result<SecretBytes>> scsTaskCommandSignEncTemplateData(ScsTaskLink& link, ByteView first, ByteView second);

struct ScsTemplateData {
    SecretBytes first;
    SecretBytes second;
};
Result<ScsTemplateData> scsCommandDecVerifyTemplateData(ScsSensor& sensor, ByteView record, ByteView second = {},
                                                        ByteView block = {});
ScsTask<Result<ScsTemplateData>> scsTaskCommandDecVerifyTemplateData(ScsTaskLink& link, ByteView record,
                                                                     ByteView second, ByteView block);
Result<SecretBytes> scsCommandGetAuthData(ScsSensor& sensor, ByteView first, ByteView second);
ScsTask<Result<SecretBytes>> scsTaskCommandGetAuthData(ScsTaskLink& link, ByteView first, ByteView second);

struct ScsVipToken {
    uint8_t length;     // how much of the token counts; at most all of it
    SecretBytes token;  // 32 bytes
    SecretBytes extra;  // 16 bytes of a client authentication token
};
Result<ScsVipToken> scsCommandVipCreateClientAuthToken(ScsSensor& sensor, const ScsClientAuthParams& params);
Result<ScsVipToken> scsCommandVipCreateTotpToken(ScsSensor& sensor, const ScsTotpParams& params);
// Gives the 48-byte credential.
Result<SecretBytes> scsCommandVipProvisionOtpSeed(ScsSensor& sensor, const ScsOtpSeedParams& params);
// The same three as tasks. What the parameters show must outlive them.
ScsTask<Result<ScsVipToken>> scsTaskCommandVipCreateClientAuthToken(ScsTaskLink& link,
                                                                    const ScsClientAuthParams& params);
ScsTask<Result<ScsVipToken>> scsTaskCommandVipCreateTotpToken(ScsTaskLink& link, const ScsTotpParams& params);
ScsTask<Result<SecretBytes>> scsTaskCommandVipProvisionOtpSeed(ScsTaskLink& link, const ScsOtpSeedParams& params);

}  // namespace ksr
