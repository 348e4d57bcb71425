// Giving a sensor an owner, and taking the owner away. Either way the sensor must be reset afterwards, and comes back
// as a new device in its new security mode. Any thread; these hold the pumping thread for as long as they take.
#pragma once

#include "scs/commands/secure_commands.h"

namespace ksr {

struct ScsOwnerParams {
    ByteView ownerKey;  // firmware 4.21: 1 to 64 bytes, which a reset must present again
    // Firmware 4.40 and 4.60. The flash's geometry is filled in, and without a modulus the library makes a key pair.
    ScsOwnershipExParams extended;
};

// The new keys wait in the settings until the sensor's next initialisation can write them to its flash.
// KSR_STATUS_OWNERSHIP_EXHAUSTED when the sensor can have no further owner.
PalStatus scsSensorTakeOwnership(ScsSensor& sensor, const ScsOwnerParams& params);

// Erases the flash too. KSR_STATUS_COMMAND_NOT_ALLOWED for a sensor without an owner, or for a wrong key.
PalStatus scsSensorResetOwnership(ScsSensor& sensor, ByteView ownerKey);

// Leaves the ownership patch loaded.
Result<ScsOwnershipInfo> scsSensorGetOwnershipInfo(ScsSensor& sensor);
// In bytes: how long a host key the sensor takes.
Result<uint32_t> scsSensorGetOwnerKeySize(const ScsSensor& sensor);

struct ScsSecurityInfo {
    bool ownable;
    bool owned;
    bool channelEstablished;
    uint32_t preBootImageVersion;  // of an owned sensor
};
Result<ScsSecurityInfo> scsSensorReadSecurityInfo(ScsSensor& sensor);
// The same as a work item.
PalStatus scsSensorGetSecurityInfo(ScsSensor& sensor, Completion<ScsSecurityInfo> done);

}  // namespace ksr
