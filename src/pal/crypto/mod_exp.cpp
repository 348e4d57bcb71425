/*
 * Raises a number to a power by squaring and multiplying, with each product built from modular
 * doublings and additions. The operands stay below the modulus throughout.
 */
#include "pal/crypto/mod_exp.h"

namespace ksr {
namespace {

constexpr size_t kBits = 8 * kModExpSize;

bool bitOf(ModExpView number, size_t bit) { return number[kModExpSize - 1 - bit / 8] >> bit % 8 & 1; }

// Adds or subtracts, by the sign. The carry out of the top byte is dropped.
void accumulate(ModExpNumber& total, ModExpView term, int sign) {
    int carry = 0;
    for (size_t i = kModExpSize; i-- > 0; carry >>= 8) {
        // Taking 1 from 0 gives -1: the byte becomes 255, and the shift leaves -1 as the borrow
        // for the next higher byte.
        carry += total[i] + sign * term[i];
        total[i] = static_cast<uint8_t>(carry);
    }
}

void addModulo(ModExpNumber& total, ModExpView term, ModExpView modulus) {
    accumulate(total, term, +1);
    // Both operands are below the modulus, so one subtraction is enough. A modulus below 2^143
    // keeps their sum within 144 bits.
    if (!std::ranges::lexicographical_compare(total, modulus)) accumulate(total, modulus, -1);
}

ModExpNumber multiplyModulo(ModExpNumber multiple, ModExpView factor, ModExpView modulus) {
    ModExpNumber product;
    for (size_t bit = 0; bit < kBits; ++bit) {
        if (bitOf(factor, bit)) addModulo(product, multiple, modulus);
        addModulo(multiple, multiple, modulus);
    }
    return product;
}

}  // namespace

ModExpNumber palCryptoModExp(ModExpView base, ModExpView exponent, ModExpView modulus) {
    ModExpNumber power;
    storeBytes(power, 0, base);
    ModExpNumber result;
    result.back() = 1;
    // For exponent 5, binary 101, the result takes in base^1 and base^4.
    for (size_t bit = 0; bit < kBits; ++bit) {
        if (bitOf(exponent, bit)) result = multiplyModulo(result, power, modulus);
        power = multiplyModulo(power, power, modulus);
    }
    return result;
}

}  // namespace ksr
