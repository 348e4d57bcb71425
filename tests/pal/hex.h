// Test vectors are written in hexadecimal.
#pragma once

#include "pal/text.h"

namespace ksr::test {

inline Bytes hex(std::string_view digits) { return palFromHex(digits).value(); }

// A failure shows as its status, so that one comparison checks both.
template <class Buffer>
std::string hexOf(const Result<Buffer>& result) {
    return result.ok() ? palToHex(*result) : palFormat("status %u", result.status());
}

}  // namespace ksr::test
