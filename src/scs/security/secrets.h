// The secrets that the host shares with one sensor, kept under the sensor's settings key or in its flash. Any thread.
//
// Every function answers PAL_STATUS_NULL_ARGUMENT while the sensor has not told its identity.
#pragma once

#include "scs/commands/task.h"
#include "scs/sensor.h"

namespace ksr {

inline constexpr size_t kRsa2048Size = 256;
inline constexpr size_t kHostPrivateKeySize = 1184;  // a key blob of 1172 bytes, and zeros

// Any number below 1000 will do in the settings; in the flash it is the type of a partition entry.
enum class ScsSecretSlot : uint32_t {
    PairingKey = 1,  // owner key A
    ResetKey = 8,    // owner key B. In security mode 5, the wrapped key of the database's pages
    SensorCertificate = 10,
    CertificateSignature = 11,
    HostModulus = 12,
    HostPrivateKey = 13,
    PartitionDigest = 14,
};

enum class ScsSecretStorage : uint32_t { Registry = 0, Sensor = 1 };
enum class ScsSecretProtection : uint32_t { Plain = 0, Sealed = 1 };

PalStatus scsSharedSecretStore(ScsSensor& sensor, ScsSecretSlot slot, ScsSecretStorage storage,
                               ScsSecretProtection protection, ByteView secret);
// At most `length` bytes. When there is none: PAL_STATUS_NOT_FOUND from the settings, PAL_STATUS_TAG_NOT_FOUND from
// the flash. The pairing key is read once, and then comes from the device's protected copy.
Result<SecretBytes> scsSharedSecretFetch(ScsSensor& sensor, ScsSecretSlot slot, ScsSecretStorage storage,
                                         ScsSecretProtection protection, size_t length);
// Those two as tasks. The secret must outlive the store.
ScsTask<PalStatus> scsTaskSharedSecretStore(ScsTaskLink& link, ScsSecretSlot slot, ScsSecretStorage storage,
                                            ScsSecretProtection protection, ByteView secret);
ScsTask<Result<SecretBytes>> scsTaskSharedSecretFetch(ScsTaskLink& link, ScsSecretSlot slot, ScsSecretStorage storage,
                                                      ScsSecretProtection protection, size_t length);
// From the settings, and from the device's copy. It need not exist.
PalStatus scsSharedSecretDelete(ScsSensor& sensor, ScsSecretSlot slot);

enum class ScsKeySource {
    Registry,
    Sensor,
    SensorThenRegistry,
    SensorThenMigrate,  // as that, and a key found in the settings moves into the flash
};
Result<SecretBytes> scsSensorGetSharedKey(ScsSensor& sensor, size_t length, ScsSecretSlot slot, ScsKeySource source);
ScsTask<Result<SecretBytes>> scsTaskGetSharedKey(ScsTaskLink& link, size_t length, ScsSecretSlot slot,
                                                 ScsKeySource source);
Result<SecretBytes> scsSensorGetPairingKey(ScsSensor& sensor);  // from wherever it is

// What taking ownership yields, into the partition area. A failure also goes to the event log.
PalStatus scsSensorStoreOwnerKeys(ScsSensor& sensor, ByteView keyA, ByteView keyB);
PalStatus scsSensorStoreOwnerKeysEx(ScsSensor& sensor, ByteView ownerRecord);
// Those two as tasks. The keys and the record must outlive them.
ScsTask<PalStatus> scsTaskStoreOwnerKeys(ScsTaskLink& link, ByteView keyA, ByteView keyB);
ScsTask<PalStatus> scsTaskStoreOwnerKeysEx(ScsTaskLink& link, ByteView ownerRecord);
// The secret stays in the settings unless it reads back from the flash.
PalStatus scsSensorMoveSecretToSensor(ScsSensor& sensor, ByteView secret, ScsSecretSlot slot);

// The SHA-256 of what the sensor shares with its owner.
Result<SecretBytes> scsSensorOwnerSecretHash(ScsSensor& sensor);

// The patch behind its HMAC under the pairing key, as security mode 3 wants it. Firmware after 4.20 takes the patches
// that it needs to give up that key behind a digest of zeros.
Result<Bytes> scsSensorBuildPatchBlob(ScsSensor& sensor, ByteView patch);

}  // namespace ksr
