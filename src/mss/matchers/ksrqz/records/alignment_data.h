// Alignment data: up to four transforms, one for each view of a template, and their DER record. The engine only carries
// it from record to record.
#pragma once

#include "mss/matchers/ksrqz/finger_view.h"
#include "mss/matchers/ksrqz/match/affine_fit.h"
#include "mss/matchers/ksrqz/status.h"
#include "pal/bytes.h"

namespace ksr::m3 {

// The one purpose that it may be imported for.
inline constexpr Purpose kForAlignment = 0x2;

struct AlignmentData {
    FixedList<AffineTransform, kTemplateViews> transforms;  // Q12
};

// kBadMinutiaeRecord also for a transform that is far from a similarity; kMoreData; kPurposeNotAllowed.
Outcome<AlignmentData> readAlignmentRecord(ByteView record, Purpose purpose, NormRange squaredNorm);

// kInternalError without transforms.
Outcome<Bytes> writeAlignmentRecord(const AlignmentData& data);

}  // namespace ksr::m3
