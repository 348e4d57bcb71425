// The requests of the ownership, template and one-time-password commands. Pure functions: the payloads are still plain.
// Data that does not fit its field is PAL_STATUS_INVALID_PARAMETER; a fixed field is filled up with zeros.
#pragma once

#include "scs/commands/request.h"

namespace ksr {

inline constexpr size_t kPairingKeySize = 32;
// Of a one-time-password credential, as the sensor wraps it.
inline constexpr size_t kCredentialSize = 48;

// Each block may be left empty.
struct ScsOwnershipExParams {
    uint32_t flashSize = 0;
    uint32_t eraseBlockSize = 0;
    ByteView parameterA;  // 32 bytes
    ByteView parameterB;  // 32 bytes
    ByteView parameterC;  // 256 bytes, sent only together with D
    ByteView parameterD;  // 256 bytes
    ByteView modulus;     // 256 bytes: the host's public key
};

Result<ScsCommandRequest> scsBuildTakeOwnership(ByteView ownerData);
Result<ScsCommandRequest> scsBuildTakeOwnershipEx(const ScsOwnershipExParams& params);
Result<ScsCommandRequest> scsBuildResetOwnership(ByteView ownerData, ByteView ownerKey);

// Where the payload begins that some sensors want enciphered. It runs to the end of the request.
inline constexpr size_t kMatchVerifyPayloadOffset = 37;
inline constexpr size_t kSignEncPayloadOffset = 5;

Result<ScsCommandRequest> scsBuildMatchVerify(ByteView data, ByteView digest);
Result<ScsCommandRequest> scsBuildSignEncTemplateData(ByteView first, ByteView second);
Result<ScsCommandRequest> scsBuildDecVerifyTemplateData(ByteView record, ByteView second, ByteView block);
Result<ScsCommandRequest> scsBuildGetAuthData(ByteView first, ByteView second);

struct ScsClientAuthParams {
    uint8_t type = 0;
    ByteView input;          // 10 bytes
    ByteView applicationId;  // up to 128 bytes
};

struct ScsOtpSeedParams {
    uint8_t kind = 0;
    ByteView first;   // 16 bytes
    ByteView second;  // 10 bytes
    ByteView third;   // 48 bytes
    ByteView block;   // 32 bytes
};

struct ScsTotpParams {
    uint8_t kind = 0;
    ByteView counter;     // 10 bytes
    ByteView credential;  // 48 bytes
    ByteView block;       // 32 bytes
};

Result<ScsCommandRequest> scsBuildVipCreateClientAuthToken(const ScsClientAuthParams& params);
Result<ScsCommandRequest> scsBuildVipProvisionOtpSeed(const ScsOtpSeedParams& params);
Result<ScsCommandRequest> scsBuildVipCreateTotpToken(const ScsTotpParams& params);

}  // namespace ksr
