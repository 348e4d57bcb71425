// How the objects lie on the volume. For the database worker; the volume must be mounted.
//
//     /dbroot/<application storage>/<user id>/0.dat
//     /dbroot/<application storage>/<user id>/<template id>.tpl
//     /dbroot/<application storage>/<storage id>.stg
#pragma once

#include "dss/objects.h"

namespace ksr {

inline constexpr std::string_view kDssRootPath = "/dbroot";

// Makes the directory if it is absent. With a key, DSS_STATUS_KEY_MISMATCH for one that was not made under that key.
PalStatus dssLayoutMakeDir(FssVolume& volume, const std::string& path, const DssKey& key);

// PAL_STATUS_INVALID_PARAMETER for a name that is not simply one entry of the root.
PalStatus dssLayoutCreateAppStorage(DssAppStorage& appStorage);
// Takes the lowest free id, and makes the directory.
PalStatus dssLayoutCreateUser(DssUser& user);

// Fills a new object from the next entry of its kind that loads; entries that do not are passed over. The listing is
// the walk's, or without one the cursor that the object's kind shares across its database.
PalStatus dssLayoutNext(DssItemObject& object, bool restart, DssCursor* walk = nullptr);
// Those that load. Leaves the database's user cursor at its end.
Result<uint32_t> dssLayoutCountUsers(DssAppStorage& appStorage);

// Writes the items. A template or storage object that has no file takes the lowest free id.
PalStatus dssLayoutSave(DssItemObject& object);

// Whether the object's entry is there, and its to delete.
PalStatus dssLayoutCheckDeletable(DssObject& object);
// A file, or a directory with all that is in it.
PalStatus dssLayoutDeleteTree(FssVolume& volume, const std::string& path);

}  // namespace ksr
