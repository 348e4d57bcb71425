// What this library bound in secure-data mode, kept in a setting so that a blob bound before the library last started
// is known when it comes to be stored (docs/workflows.md).
#pragma once

#include <optional>

#include "pal/bytes.h"
#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

// Digests only: SHA-256 of the packed record, of the user id and of the key; the place (the digest of the application
// storage whose user's key it was) is empty while the key is nobody's.
struct Binding {
    SecretBytes record;
    SecretBytes user;
    SecretBytes key;
    SecretBytes place;
};

// Only the latest binds are remembered. The setting's read or write failure is returned. Any thread; a change made in
// another process at the same moment may be lost: a bind is then not remembered, and a claim not kept.
PalStatus ksrBindingRemember(ByteView record, ByteView userId, ByteView key, ByteView place);
// Nothing when the record was not bound here, or no longer remembered.
Result<std::optional<Binding>> ksrBindingFind(ByteView record);
// The key, by its digest, is now a user's of that place: what else was bound under it, and is still nobody's, is hers.
// Given the record that brings the key, KSR_STATUS_NOT_AUTHORIZED when that record is no longer remembered or has
// become another place's since it was found. Writes only what changes.
PalStatus ksrBindingClaim(ByteView keyDigest, ByteView place, std::optional<ByteView> record = std::nullopt);

}  // namespace ksr
