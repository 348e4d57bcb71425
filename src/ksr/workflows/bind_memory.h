// What this library bound in secure-data mode, kept in a setting so that a blob bound before the library last started
// is known when it comes to be stored (docs/workflows.md).
//
// The setting holds keyed digests only, made under a random key of this installation that is kept sealed in a setting
// of its own: a reader of the setting can test no guess of a key, of authentication data that a key was taken from, or
// of a user id against it. Without that key the memory remembers nothing; the next bind makes a new one and forgets
// what was kept under the old.
#pragma once

#include <optional>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

// What a store asks of the bind of a record.
struct BindingQuestion {
    ByteView userId;
    ByteView place;               // the digest of the application storage that is to hold the user
    std::optional<ByteView> key;  // the key that the user holds there, if she exists
};

enum class BindingFit {
    Unknown,  // not bound here, or no longer remembered
    Fits,     // for that user, under a key that is nobody's yet or a user's of that place, and under the key asked of
    Differs,
};

// Only the latest binds are remembered. The place is empty while the key is nobody's. The setting's read or write
// failure is returned. Any thread; a change made in another process at the same moment may be lost: a bind is then not
// remembered, and a claim not kept.
PalStatus ksrBindingRemember(ByteView record, ByteView userId, ByteView key, ByteView place);
Result<BindingFit> ksrBindingFit(ByteView record, const BindingQuestion& question);
// The key is now a user's of that place: what else was bound under it, and is still nobody's, is hers. Writes only what
// changes.
PalStatus ksrBindingClaimKey(ByteView key, ByteView place);
// The same for the key that the record was bound under. False when the record is not remembered;
// KSR_STATUS_NOT_AUTHORIZED when it has become another place's since it was asked about.
Result<bool> ksrBindingClaimRecord(ByteView record, ByteView place);

}  // namespace ksr
