// Sealed records: data that is enciphered under a user's key and then wrapped by the sensor, which opens it again only
// after it has confirmed a match of that user. They block; any thread but the pumping one.
#pragma once

#include "dss/packing/key_block.h"
#include "dss/packing/user_items.h"

namespace ksr {

inline constexpr uint16_t kSealedPayloadKind = 1;

// Under a new random IV. Outside secure-data mode the record is not wrapped.
Result<SecretBytes> ksrRecordSeal(const KsrSensor& sensor, ByteView data, uint16_t kind, ByteView key);

// Gives the data; with a challenge, the sensor's answer to it instead. PAL_STATUS_FAILED outside secure-data mode.
Result<SecretBytes> ksrRecordUnwrap(const KsrSensor& sensor, ByteView record, ByteView challenge = {});

// After a match that the sensor has confirmed with `key`: gives the user's payload, and leaves the user's key block.
Result<SecretBytes> ksrUserKeyBlockRestore(const KsrSensor& sensor, ByteView key, DssUser& user);

}  // namespace ksr
