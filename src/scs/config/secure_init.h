// The steps of initialisation that an owned sensor takes: find its keys, bring the channel up, and, the first time
// after it got its owner, set its flash up. Pumping thread only.
#pragma once

#include "scs/config/init_steps.h"

namespace ksr {

// Opens the partition area for the life of the device: from the copy in the settings, if one is waiting there.
InitOutcome scsDeviceInitOpenPartition(const InitContext& init);
// Holds the table against its digest. A new owner's has none yet, and gets the sensor's certificate.
InitOutcome scsDeviceInitCheckPartition(const InitContext& init);
InitOutcome scsDeviceInitSecureChannel(const InitContext& init);
// For a new owner: erases the flash, and completes the table with the database's key and the digest.
InitOutcome scsDeviceInitNewOwner(const InitContext& init);
// Moves a table that came from the settings into the flash.
InitOutcome scsDeviceInitWriteBackPartition(const InitContext& init);

}  // namespace ksr
