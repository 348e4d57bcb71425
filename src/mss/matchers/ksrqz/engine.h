// Matcher engine M3: minutiae from a steerable-filter phase image, templates of four views, and an alignment matcher
// whose score is a false-match rate. docs/engine-m3.md describes it. This header gathers its entry points:
//
//     extract/extractor.h   m3ExtractFeatures, m3ExtractFeaturesInPlace
//     match/enrollment.h    m3CreateEnrollment, m3AddToEnrollment, m3GetEnrollmentStatus, m3CreateTemplate
//     match/comparison.h    m3Compare, m3GetScore, m3Decide
//     records/records.h     m3Import, m3Export
//
// The engine has no state, locks or threads of its own. Its objects are values that belong to whoever holds them and
// refer to nothing else, so there is nothing to release. Running out of memory throws std::bad_alloc.
#pragma once

#include "mss/matchers/ksrqz/extract/extractor.h"
#include "mss/matchers/ksrqz/match/comparison.h"
#include "mss/matchers/ksrqz/match/enrollment.h"
#include "mss/matchers/ksrqz/records/records.h"

namespace ksr::m3 {

constexpr EngineVersion m3GetVersion() { return {}; }

// A context with the default tuning.
constexpr EngineContext m3CreateContext(const CipherConstants& cipher, const EnvelopeConstants& envelope) {
    return {cipher, envelope, EngineParams{}};
}

}  // namespace ksr::m3
