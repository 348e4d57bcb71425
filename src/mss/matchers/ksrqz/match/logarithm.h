// Logarithms to base 2, in 1/256 bit.
#pragma once

#include <cstdint>

namespace ksr::m3 {

// From the top eight bits of the value; -512 for 0.
int32_t log2Q8(uint32_t value);

int32_t log2FactorialQ8(uint8_t n);

}  // namespace ksr::m3
