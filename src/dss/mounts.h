// Databases and the volumes that they share: opening, closing, and all that replaces a volume's content at once.
// For the database worker.
#pragma once

#include "dss/subsystem.h"

namespace ksr {

inline DssSubsystem& dssSubsystemOf(const DssObject& object) { return *object.client->system->dss; }
// The open databases that share the object's volume.
std::vector<DatabasePtr> dssDatabasesOn(const DssObject& object);

// Shares the volume of a database that is open on the same locator, or mounts it.
Result<DatabasePtr> dssDatabaseOpen(const ClientPtr& client, const DssLocator& locator);
// The last step of dssObjectClose. The last database on a volume closes that too.
PalStatus dssDatabaseClose(DssDatabase& database);

// These leave the databases on the volume open on its new content, or unmounted when they fail. An image that
// the medium refuses changes nothing.
PalStatus dssDatabaseErase(DssDatabase& database);
PalStatus dssDatabaseRestore(DssDatabase& database, ByteView image);

Result<uint32_t> dssDatabaseBackupSize(DssDatabase& database);
Result<Bytes> dssDatabaseBackup(DssDatabase& database, uint32_t length);

// These need no volume that can be mounted, and unmount the databases that are open on the locator.
PalStatus dssLocatorFormat(DssSubsystem& subsystem, const DssLocator& locator);
PalStatus dssLocatorRestore(DssSubsystem& subsystem, const DssLocator& locator, ByteView image);

}  // namespace ksr
