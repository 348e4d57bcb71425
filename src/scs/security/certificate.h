// What ties a sensor's key to its maker. A certificate is the bare modulus; it and its signature are most significant
// byte first. Any thread.
#pragma once

#include "pal/crypto/rsa.h"
#include "scs/commands/secure_commands.h"

namespace ksr {

// The maker's key for sensors with that firmware. PAL_STATUS_INVALID_PARAMETER when there is none.
Result<RsaPublicKey> scsGetSensorPublicKey(const ScsFirmwareVersion& version);

// PAL_STATUS_VERIFY_FAILED unless the maker signed the data. PAL_STATUS_NOT_SUPPORTED in security mode 3.
PalStatus scsSensorVerifySignature(const ScsSensor& sensor, ByteView data, ByteView signature);

// Asks the sensor, and gives the answer only if it verifies.
Result<ScsCertificate> scsSensorGetCertificate(ScsSensor& sensor);
ScsTask<Result<ScsCertificate>> scsTaskGetCertificate(ScsTaskLink& link);

}  // namespace ksr
