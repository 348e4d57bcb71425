// Wrapped records: a compact record inside a DER envelope of fixed size, shaped like a certificate. The engine neither
// signs it nor checks a signature.
#pragma once

#include "mss/matchers/ksrqz/records/compact.h"

namespace ksr::m3 {

inline constexpr size_t kWrappedFeaturesSize = 600;
inline constexpr size_t kWrappedTemplateSize = 1914;

// The area of the compact record, inside `record`.
Outcome<ByteView> unwrapRecord(ByteView record);

// `buffer` is what the record will replace, and at least as long: the signature and the unused part of the compact
// record's area are taken from there. kMoreData when the compact record does not fit its area.
Outcome<Bytes> writeWrappedRecord(const FeatureSet& features, const EngineContext& context, ByteView buffer);
Outcome<Bytes> writeWrappedRecord(const Template& stored, const EngineContext& context, ByteView buffer);

}  // namespace ksr::m3
