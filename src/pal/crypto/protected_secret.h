// Secrets that are kept for long stay enciphered in memory, out of sight of crash dumps and the page file.
#pragma once

#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

enum class Direction { Decrypt = 0, Encrypt = 1 };
enum class ProtectionScope : uint32_t { SameProcess = 0, CrossProcess = 1, SameLogon = 2 };

// In place; the size must be a multiple of 8 (PAL_STATUS_INVALID_PARAMETER). Only Windows supports the wider scopes.
PalStatus palCryptoMemoryProtect(ByteSpan buffer, ProtectionScope scope, Direction direction);

// A secret of any length, empty at first. It is a value: copy it freely, and read it from any thread.
class ProtectedSecret {
public:
    static Result<ProtectedSecret> of(ByteView secret);

    // A clear copy for one operation. What is stored stays enciphered.
    Result<SecretBytes> reveal() const;

    size_t size() const { return empty() ? 0 : size_; }
    bool empty() const { return enciphered_.empty(); }

private:
    SecretBytes enciphered_;
    size_t size_ = 0;
};

}  // namespace ksr
