// The tagged data items of a user, a template or a storage object, and the file that holds them.
// docs/volume-format.md gives the bytes.
#pragma once

#include <deque>

#include "core/client.h"
#include "dss/fss/files.h"

namespace ksr {

struct DssDataItem {
    uint32_t tag;
    SecretBytes data;
};

// Tags are unique. A new item goes to the front, whether it is set or read from a file.
using DssItems = std::deque<DssDataItem>;
using DssKey = std::optional<DatabaseKeyRecord>;

inline constexpr uint64_t kDssUserIdRecordSize = 12;

// What the items take up in a file.
uint64_t dssItemsSize(const DssItems& items, const DssKey& key);

// A user's file begins with this.
PalStatus dssUserIdWrite(FssOpenFile& file, uint32_t userId);
PalStatus dssItemsWrite(FssOpenFile& file, const DssItems& items, const DssKey& key);
// All of them or none: DSS_STATUS_BAD_RECORD, FSS_STATUS_SHORT_READ, or DSS_STATUS_BAD_DATA for a wrong check value.
Result<DssItems> dssItemsRead(FssOpenFile& file, const DssKey& key);

// What ties an application storage to the key that it was made under.
Result<Bytes> dssKeyDigest(const DatabaseKeyRecord& key);

}  // namespace ksr
