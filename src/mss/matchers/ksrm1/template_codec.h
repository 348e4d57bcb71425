// The byte form of a feature record (docs/engine-m1.md). Databases hold these bytes, so the layout never changes.
#pragma once

#include "mss/matchers/ksrm1/features.h"
#include "mss/matchers/ksrm1/parameters.h"
#include "pal/bytes.h"

namespace ksr::m1 {

inline constexpr size_t kLongestTemplate = 10000;

// Where the template would be too long, the bottom rows of its map are written as empty.
Bytes m1WriteTemplate(const M1FeatureRecord& record, const WriterParameters& parameters);

// Safe on any bytes, and gives nothing for those that are not a template. Whatever follows the template is padding.
std::optional<M1FeatureRecord> m1ReadTemplate(ByteView bytes);

}  // namespace ksr::m1
