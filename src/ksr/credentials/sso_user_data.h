// A user's sign-on data, sealed for a hand-over of two minutes. Needs no sensor. Any thread. ksr/sso.h tells the
// statuses, docs/credentials.md the layout.
#pragma once

#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

// Times are in seconds, from any start that both sides agree on.
Result<SecretBytes> ksrSsoSealUserData(ByteView data, ByteView binding, uint64_t time);
// The format has no check value: with another binding this succeeds, and gives noise.
Result<SecretBytes> ksrSsoOpenUserData(ByteView sealed, ByteView binding, uint64_t time);

}  // namespace ksr
