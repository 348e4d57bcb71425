// The RSA key pair of single sign-on, which the sensor's flash keeps sealed to one machine. The library only reads it;
// docs/credentials.md has the layout. Any thread.
#pragma once

#include "pal/crypto/rsa.h"
#include "pal/machine_identity.h"
#include "scs/sensor.h"

namespace ksr {

inline constexpr size_t kSsoModulusSize = 256;

using SsoKeyRecord = std::array<uint8_t, 1536>;

// Blocks. Whatever is at the record's place.
Result<SsoKeyRecord> scsSsoReadKeyRecord(ScsSensor& sensor);

// The key that seals a record to a machine.
Result<SecretBytes> scsSsoDeriveKey(const SystemUuid& machine);

// PAL_STATUS_NOT_FOUND when it is no key record; PAL_STATUS_VERIFY_FAILED when it is not this machine's.
Result<RsaKeyPair> scsSsoUnlockKeyRecord(const SsoKeyRecord& record, const SystemUuid& machine);

}  // namespace ksr
