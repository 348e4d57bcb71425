// Hands the library's images to engine M3, which takes them as ANSI/INCITS 381-2004 finger image records.
#pragma once

#include "core/image.h"
#include "mss/matchers/ksrqz/engine.h"

namespace ksr {

// The rows are stored last first; every M3 template shows its finger that way up. An image that does not state both of
// its resolutions counts as 508 pixels per inch.
//
// PAL_STATUS_NULL_ARGUMENT for an image without data, PAL_STATUS_FAILED for a geometry that its data does not fill.
Result<Bytes> m3AdapterBuildFingerImageRecord(const KsrImage& image);

// As above, or PAL_STATUS_FAILED when the engine finds no fingerprint.
Result<m3::FeatureSet> m3AdapterExtract(const m3::EngineContext& context, const KsrImage& image, m3::Purpose purpose);

}  // namespace ksr
