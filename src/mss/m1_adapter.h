// Engine M1 behind the matcher interface.
//
// - An enrolment takes three images of at least 200 rows and keeps the one that agrees best with the other two. A
//   shorter image is passed over without a failure.
// - An identification ends at the first template that matches, whatever the search mode. It passes over a template that
//   is malformed, and an image that cannot be extracted is searched for as one without minutiae.
// - A larger accuracy value is more lenient. The engine's one threshold serves the whole process, so each matcher puts
//   back its client's before it compares.
#pragma once

#include "mss/matcher_ops.h"

namespace ksr {

std::unique_ptr<MatcherOps> m1AdapterSetup();

// The score that a match must exceed.
int m1ThresholdFor(uint32_t accuracy);

// The kinds of importTemplate. Any other gives a null record.
inline constexpr uint32_t kM1ImportHeldSample = 0;  // the enrolment's sample at `index`
inline constexpr uint32_t kM1ImportBytes = 2;

}  // namespace ksr
