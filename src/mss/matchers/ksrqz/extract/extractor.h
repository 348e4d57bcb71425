// Feature extraction: from a finger image record to a feature set. Working memory is allocated once, before the first
// stage.
#pragma once

#include "mss/matchers/ksrqz/context.h"
#include "mss/matchers/ksrqz/finger_view.h"
#include "mss/matchers/ksrqz/format.h"
#include "mss/matchers/ksrqz/status.h"
#include "pal/bytes.h"

namespace ksr::m3 {

// Flags of an extraction; other bits are ignored.
inline constexpr uint32_t kPlainEnhancement = 0x1;  // the default, and not to be combined with the next
inline constexpr uint32_t kFrequencyEnhancement = 0x2;
inline constexpr uint32_t kRefineDirections = 0x4;

// kInvalidArgument      for the format, the flags, or a purpose that is invalid or allows nothing
// kBadImageRecord       for a record that is damaged or not supported
// kTooLittleFingerprint for too small an image, too few minutiae or too little foreground
Outcome<FeatureSet> m3ExtractFeatures(const EngineContext& context, ByteView record, Format format, Purpose purpose,
                                      uint32_t flags = 0);

// The same, with the record as working buffer: it is overwritten, also on failure. Resolutions below 362 pixels per
// inch are kBadImageRecord, and a record too short to work in is kInternalError.
Outcome<FeatureSet> m3ExtractFeaturesInPlace(const EngineContext& context, ByteSpan record, Format format,
                                             Purpose purpose, uint32_t flags = 0);

}  // namespace ksr::m3
