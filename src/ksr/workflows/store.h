// Storing a finished template for a user, who is created if need be. It happens wholly or not at all.
#pragma once

#include <functional>

#include "ksr/workflows/payload.h"
#include "ksr/workflows/users.h"

namespace ksr {

// Whom a template is for, and what goes with it.
struct Enrollee {
    ByteView userId;
    PayloadEntries entries = {};  // a new user without any gets a random one
    ByteView authData = {};
};

// Gives the packed record as it was stored. KSR_STATUS_ALREADY_ENROLLED when the user has that finger.
// KSR_STATUS_NOT_AUTHORIZED in secure-data mode for a known user who has neither been verified just now nor brought
// authentication data.
//
// A store is no match: it leaves the sensor nothing to confirm, and a key block that it draws on no more time than the
// block had.
Result<SecretBytes> ksrExStoreTemplate(const KsrSensor& sensor, DssAppStorage& appStorage, const Enrollee& enrollee,
                                       const TemplateRecord& record);

// The steps that all ways of storing share.

struct StoreSteps {
    // Refuses a template for a user who exists, given that user's packed records.
    std::function<PalStatus(DssUser&, std::span<const SecretBytes>)> admit;
    std::function<PalStatus(DssTemplate&, bool userIsNew)> fill;
};

PalStatus ksrExAddTemplate(const KsrSensor& sensor, DssAppStorage& appStorage, ByteView userId, ByteView authDigest,
                           const StoreSteps& steps);

// For a user who exists, and whose key the template would be tied to, the sensor must hold that user's key block, made
// for her application storage, and not one that a bind drew: else the template would be packed under a key that never
// opens the user's payload. KSR_STATUS_NOT_AUTHORIZED.
PalStatus ksrExCheckUserKeyIsHeld(const KsrSensor& sensor, const DssAppStorage& appStorage, ByteView userId,
                                  const TemplateRecord& record, std::span<const SecretBytes> existing);

// The digest that a new user keeps; empty without authentication data.
Result<SecretBytes> ksrExAuthDigestOf(const Enrollee& enrollee);

// After packing: lets the only entry of the payload, if it has just one, stand for the user's key.
PalStatus ksrExEntrustKey(const KsrSensor& sensor, const TemplateRecord& record, const PayloadEntries& entries,
                          ByteView authData);

}  // namespace ksr
