// The key block: a user's key, which the library keeps for a while after that user was enrolled or verified on a sensor
// in secure-data mode. Holding it is the proof of that. Any thread but the pumping one.
#pragma once

#include "client/sensor.h"
#include "dss/objects.h"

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
    // Two applications may each have a user of one id, and only one of them has this key: the digest of the application
    // storage whose user it is, zeros for a bound block. Kept after the bound word.
    SecretBytes placeDigest;
    // Random, drawn each time a block is saved and kept while its fields are rewritten: which block a match recorded,
    // so that a token follows that block and no other of the same user. Kept after the place.
    SecretBytes instance;
};

// Where a user's key belongs: the application storage, by the locator of its database and its name.
Result<SecretBytes> ksrKeyBlockPlaceOf(const DssAppStorage& appStorage);

// KSR_STATUS_NOT_AUTHORIZED when the sensor has no block, or another user's. Made for any application storage.
Result<KeyBlock> ksrSensorKeyBlockOf(const KsrSensor& sensor, ByteView userId);
// The same, for a user of that place: the block must have been made there, or by a bind.
Result<KeyBlock> ksrSensorKeyBlockOf(const KsrSensor& sensor, ByteView userId, ByteView place);

// The user whose application last used this handle: the place of its application storage, as ksrUseAppStorage
// left it. KSR_STATUS_NOT_AUTHORIZED before any.
Result<SecretBytes> ksrSensorApplicationPlace(const KsrSensor& sensor);

// Replaces the sensor's block. An empty place is none, as for a bind.
PalStatus ksrSensorKeyBlockSave(const KsrSensor& sensor, ByteView userId, ByteView place,
                                std::optional<ByteView> payload, ByteView key);

// Marks the block as drawn by a bind, for no place. Its countdown runs on.
PalStatus ksrSensorKeyBlockSetBound(const KsrSensor& sensor);
// Gives the block to its user of that place, as the key that she now has in a database. Its countdown runs on.
PalStatus ksrSensorKeyBlockSetPlace(const KsrSensor& sensor, ByteView place);

// From now on, whoever shows this entry's data may use the key, for the time that the block has left.
// PAL_STATUS_INVALID_PARAMETER when there is no block.
PalStatus ksrSensorKeyBlockSetDigest(const KsrSensor& sensor, ByteView entryData);
// KSR_STATUS_NOT_AUTHORIZED unless the block is of that user and that entry, and made for the application storage that
// the handle's application used last (or bound for no place yet).
Result<KeyBlock> ksrSensorKeyBlockGetKey(const KsrSensor& sensor, ByteView userId, ByteView entryData);

// Records the block that the sensor holds now in its match context: a match that restored it, or an enrolment that
// saved it, vouches for that block alone. A new template part in the context forgets it again.
PalStatus ksrSensorKeyBlockJoinMatch(const KsrSensor& sensor);
// KSR_STATUS_NOT_AUTHORIZED unless the block is the one that the match context recorded.
PalStatus ksrSensorKeyBlockCheckMatch(const KeyBlock& block, ByteView recorded);

// Erases the block if it is that user's, of that place or bound. PAL_STATUS_INVALID_PARAMETER when there is none.
PalStatus ksrSensorKeyBlockRelease(const KsrSensor& sensor, ByteView userId, ByteView place);

}  // namespace ksr
