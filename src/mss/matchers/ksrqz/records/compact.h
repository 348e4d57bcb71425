// Compact records: the engine's own small, enciphered form of a feature set or a template.
#pragma once

#include "mss/matchers/ksrqz/finger_view.h"
#include "mss/matchers/ksrqz/records/cipher.h"
#include "mss/matchers/ksrqz/status.h"

namespace ksr::m3 {

enum class ViewRole { kFeatureSet, kTemplateView };

// Bytes behind the record are ignored. kBadMinutiaeRecord, kPurposeNotAllowed, or kMoreData when a body ends early.
Outcome<FingerView> m3ReadCompactView(ByteView record, ViewRole role, Purpose purpose, const BodyCipher& cipher);
Outcome<Template> m3ReadCompactTemplate(ByteView record, Purpose purpose, const BodyCipher& cipher);

// The most bytes that a record should take: its weakest minutiae are left out until it fits. It is longer only if it
// does not fit without any.
using Budget = std::optional<size_t>;

// kInternalError for what the format cannot hold: no views, an empty foreground map, a position out of range.
Outcome<Bytes> m3WriteCompactView(const FingerView& view, Budget budget, const BodyCipher& cipher);
Outcome<Bytes> m3WriteCompactTemplate(const Template& stored, Budget budget, const BodyCipher& cipher);

}  // namespace ksr::m3
