// The library's own key, and what is done with it. It is the same wherever the library is installed, so sealing keeps
// a secret from a casual reader and no more. Any thread.
//
// A sealed blob is u8 version 2, u8 plain length modulo 16, u32 CRC-32 of all that follows, a 16-byte IV, and the
// secret, filled up with zeros, under AES-256-CBC.
#pragma once

#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

// Both fail with PAL_STATUS_FAILED: for an empty secret; for a blob that is damaged or of another version.
Result<SecretBytes> scsSecretSeal(ByteView secret);
Result<SecretBytes> scsSecretUnseal(ByteView blob);

// The HMAC-SHA-256 that authenticates exported templates, keyed with the SHA-256 of a key of its own, not the sealing
// key. PAL_STATUS_INVALID_PARAMETER for no data.
Result<SecretBytes> scsSharedSecretComputeMac(ByteView data);

}  // namespace ksr
