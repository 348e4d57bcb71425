// Wraps data under a key of the sensor's, so that only it can read the data and nobody can change it.
#pragma once

#include <optional>

#include "pal/bytes.h"

namespace ksr::sim {

inline constexpr size_t kWrappingOverhead = 16;

// A tag over context and data, then the data in AES-CTR with that tag as counter. The context is not stored.
Bytes wrap(ByteView key, ByteView data, ByteView context = {});
std::optional<Bytes> unwrap(ByteView key, ByteView wrapped, ByteView context = {});

}  // namespace ksr::sim
