// The key block: a user's key, which the library keeps for a while after that user was enrolled or verified on a sensor
// in secure-data mode. Holding it is the proof of that. Any thread but the pumping one.
#pragma once

#include "ksr/client/sensor.h"

namespace ksr {

inline constexpr size_t kUserKeySize = 32;

// Each field is 32 bytes; the digests are SHA-256.
struct KeyBlock {
    SecretBytes key;
    SecretBytes payloadDigest;  // of the payload that the key sealed; zeros when the application chose the key
    SecretBytes userDigest;     // of the user id
    SecretBytes entryDigest;    // of the payload entry that the application was given; zeros until then
    // Drawn for a template bound outside any database: the key of a user whom no database may know yet, and never that
    // of one it knows. Kept in a word after the four fields.
    bool bound = false;
};

// KSR_STATUS_NOT_AUTHORIZED when the sensor has no block, or another user's.
Result<KeyBlock> ksrSensorKeyBlockOf(const KsrSensor& sensor, ByteView userId);

// Replaces the sensor's block.
PalStatus ksrSensorKeyBlockSave(const KsrSensor& sensor, ByteView userId, std::optional<ByteView> payload,
                                ByteView key);

// Marks the block as drawn by a bind, or as the key that its user now has in a database. Its countdown runs on.
PalStatus ksrSensorKeyBlockSetBound(const KsrSensor& sensor, bool bound);

// From now on, whoever shows this entry's data may use the key, for the time that the block has left.
// PAL_STATUS_INVALID_PARAMETER when there is no block.
PalStatus ksrSensorKeyBlockSetDigest(const KsrSensor& sensor, ByteView entryData);
// KSR_STATUS_NOT_AUTHORIZED unless the block is of that user and that entry.
Result<SecretBytes> ksrSensorKeyBlockGetKey(const KsrSensor& sensor, ByteView userId, ByteView entryData);

// Erases the block if it is that user's. PAL_STATUS_INVALID_PARAMETER when there is none.
PalStatus ksrSensorKeyBlockRelease(const KsrSensor& sensor, ByteView userId);

}  // namespace ksr
