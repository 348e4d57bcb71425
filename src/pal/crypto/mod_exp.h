// Modular exponentiation on the 144-bit numbers of the Tulmar key exchange. Any thread.
#pragma once

#include "pal/secret.h"

namespace ksr {

inline constexpr size_t kModExpSize = 18;
using ModExpNumber = SecretArray<kModExpSize>;  // big-endian
using ModExpView = std::span<const uint8_t, kModExpSize>;

// The base must be below the modulus, and the modulus below 2^143.
ModExpNumber palCryptoModExp(ModExpView base, ModExpView exponent, ModExpView modulus);

}  // namespace ksr
