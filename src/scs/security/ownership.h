// Giving a sensor an owner, and taking the owner away. Either way the sensor must be reset afterwards, and comes back
// as a new device in its new security mode. Any thread.
#pragma once

#include "scs/commands/secure_commands.h"

namespace ksr {

struct ScsOwnerParams {
    ByteView ownerKey;  // firmware 4.21: 1 to 64 bytes, which a reset must present again
    // Firmware 4.40 and 4.60. The flash's geometry is filled in, and without a modulus the library makes a key pair.
    ScsOwnershipExParams extended;
};

// Each change is a work item of sensor control. The command that changes the owner, in which the sensor may spend
// minutes, is sent with a completion, and the item waits for its reply without holding the service; so it does for
// every command before and after it. A reply that does not come in time ends the change with PAL_STATUS_TIMEOUT, and a
// device that goes before it has answered ends it at once; either way nothing of the new owner is kept. A sensor that
// answers with success has changed, and the change is concluded in full even if the device goes meanwhile. The item is
// queued when these return, and is given so that a caller who stops waiting can call it off.
//
// The new keys wait in the settings until the sensor's next initialisation can write them to its flash.
// KSR_STATUS_OWNERSHIP_EXHAUSTED when the sensor can have no further owner.
WorkItemPtr scsSensorTakeOwnership(ScsSensor& sensor, const ScsOwnerParams& params, Completion<> done);

// Erases the flash too. KSR_STATUS_COMMAND_NOT_ALLOWED for a sensor without an owner, or for a wrong key.
WorkItemPtr scsSensorResetOwnership(ScsSensor& sensor, ByteView ownerKey, Completion<> done);

// Before the change's command is out, the change ends at its next turn with PAL_STATUS_TIMEOUT, and the sensor and the
// settings stay as they were. After, the sensor may already have changed: the change ends only with the command, as
// it would have without the call.
void scsSensorCallOffOwnerChange(ScsSensor& sensor, const WorkItem& change);

// RESET with the value that follows a change of owner, sent without waiting for its reply: the sensor may be gone
// before it is read, and one that hangs in the change must not hold the service for a reply that does not matter.
PalStatus scsSensorResetAfterOwnerChange(ScsSensor& sensor);

// Queues the query, which puts the base patch back where it was, and completes on the pumping thread. Calling the item
// off as a change is called off ends it with PAL_STATUS_TIMEOUT.
WorkItemPtr scsSensorGetOwnershipInfo(ScsSensor& sensor, Completion<ScsOwnershipInfo> done);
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
