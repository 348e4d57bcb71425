/*
 * Enciphers secrets in place through the system, and keeps them padded to whole units together
 * with their true size.
 */
#include "pal/crypto/protected_secret.h"

#include "pal/os/crypto/provider.h"

namespace ksr {
namespace {

constexpr size_t kProtectionUnit = 8;
constexpr size_t kPreferredUnit = 16;  // Windows uses its stronger cipher on multiples of this

}  // namespace

PalStatus palCryptoMemoryProtect(ByteSpan buffer, ProtectionScope scope, Direction direction) {
    // Comparing with the last enumerator refuses numbers cast to the enum from outside its range.
    if (buffer.size() % kProtectionUnit != 0 || scope > ProtectionScope::SameLogon) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    return buffer.empty() ? PAL_STATUS_SUCCESS : osMemoryProtect(buffer, scope, direction);
}

Result<ProtectedSecret> ProtectedSecret::of(ByteView secret) {
    ProtectedSecret kept;
    kept.size_ = secret.size();
    // Rounds up: 20 bytes take 32, 16 take 16, and an empty secret takes none.
    kept.enciphered_.resize((secret.size() + kPreferredUnit - 1) / kPreferredUnit * kPreferredUnit);
    storeBytes(kept.enciphered_, 0, secret);
    PAL_TRY(palCryptoMemoryProtect(kept.enciphered_, ProtectionScope::SameProcess, Direction::Encrypt));
    return kept;
}

Result<SecretBytes> ProtectedSecret::reveal() const {
    SecretBytes clear = enciphered_;
    PAL_TRY(palCryptoMemoryProtect(clear, ProtectionScope::SameProcess, Direction::Decrypt));
    // Cuts off the padding, which can only be done after deciphering the whole units.
    clear.resize(size());
    return clear;
}

}  // namespace ksr
