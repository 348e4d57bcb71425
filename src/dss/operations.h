// What can be done to an open object. For the database worker; applications and workflows go through database.h.
#pragma once

#include "dss/objects.h"

namespace ksr {

// Gives an object whose entry is in order its handle and its place among its parent's children.
PalStatus dssObjectPublish(DssObject& object);

// Opens the directory of that name, or makes it. DSS_STATUS_FEATURES_IN_USE.
Result<AppStoragePtr> dssAppStorageCreate(DssDatabase& database, const std::string& name);
// These fill in an object that was just constructed, and publish it.
PalStatus dssObjectCreate(DssItemObject& object);
PalStatus dssObjectOpen(DssItemObject& object, bool first, DssCursor* walk = nullptr);

// Closes its children, writes it back if it has changed, and removes its handle. It ends closed whatever happens; the
// result is the first failure.
PalStatus dssObjectClose(DssObject& object);
// The same for an object that was never handed to anyone: a new one leaves nothing behind.
void dssObjectAbandon(DssObject& object);

// Takes its entry from the volume. It stays open, but empty, as does every other object that stood for the same entry
// or for one inside it.
PalStatus dssObjectDelete(DssObject& object);
// The volume has other content now: closes every cursor, and counts all users, templates and storage objects as
// deleted.
void dssForgetContent(DssDatabase& database);

// DSS_STATUS_TAG_EXISTS; FSS_STATUS_VOLUME_FULL when the volume could not take the object with this item.
PalStatus dssItemAdd(DssItemObject& object, DssDataItem item);
// PAL_STATUS_TAG_NOT_FOUND, or PAL_STATUS_NULL_ARGUMENT when the object has no item at all.
PalStatus dssItemRemove(DssItemObject& object, uint32_t tag);
Result<SecretBytes> dssItemFind(const DssItemObject& object, uint32_t tag);

}  // namespace ksr
