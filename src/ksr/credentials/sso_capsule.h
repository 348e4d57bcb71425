// Single-sign-on capsules: a payload that opens only with the sensor's key pair, on the machine that sealed it, and
// within its lifetime. docs/credentials.md has the layout, ksr/sso.h the statuses. Any thread.
#pragma once

#include "ksr/credentials/sso_key_record.h"
#include "pal/local_time.h"

namespace ksr {

// Where and when a capsule is sealed or opened.
struct SsoOccasion {
    SystemUuid machine;
    LocalTime time;
};

// Nothing for a capsule that is rejected: tampered with, of another machine, or expired.
using SsoPayload = std::optional<SecretBytes>;

Result<Bytes> scsSsoSeal(const RsaPublicKey& key, const SsoOccasion& now, ByteView payload, uint32_t lifetime);
Result<SsoPayload> scsSsoUnseal(const RsaPrivateKey& key, const SsoOccasion& now, ByteView capsule);

// The same, here and now, with the keys in the sensor's flash. These block.
Result<Bytes> scsSsoPrepareCapsule(ScsSensor& sensor, ByteView payload, uint32_t lifetime);
Result<SsoPayload> scsSsoOpenCapsule(ScsSensor& sensor, ByteView capsule);

}  // namespace ksr
