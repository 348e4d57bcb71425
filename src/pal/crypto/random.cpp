/*
 * Fills buffers from the system's generator and makes AES keys with it; an empty buffer succeeds
 * without a call to the system.
 */
#include "pal/crypto/random.h"

#include "pal/crypto/aes.h"
#include "pal/os/crypto/provider.h"

namespace ksr {

PalStatus palCryptoRng(ByteSpan buffer) { return buffer.empty() ? PAL_STATUS_SUCCESS : osRandom(buffer); }

Result<SecretBytes> palCryptoAesKeyGenerate(size_t length) {
    if (!isAesKeyLength(length)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    SecretBytes key(length);
    PAL_TRY(palCryptoRng(key));
    return key;
}

}  // namespace ksr
