// Collects samples of one finger until four of them agree well enough to be a template. An enrolment holds copies of
// its samples and always scores with the default tuning. One thread at a time may use it.
#pragma once

#include "mss/matchers/ksrqz/match/comparison.h"

namespace ksr::m3 {

// The mutual indices of the kept samples and, in the last row and column, of a newcomer. Symmetric.
using PairMatrix = std::array<std::array<ScoreIndex, kTemplateViews + 1>, kTemplateViews + 1>;

struct Enrollment {
    bool anyFourSamples = false;
    FixedList<FingerView, kTemplateViews> samples;
    PairMatrix indices{};
};

// An option: a template may be made of four samples of which only three agree.
inline constexpr uint32_t kAnyFourSamples = 0x1;

Enrollment m3CreateEnrollment(uint32_t options = 0);

// Keeps the first four samples. From then on the least consistent of five is dropped, which may be the new one.
// kPurposeNotAllowed for a sample that was not extracted for enrolment.
Status m3AddToEnrollment(Enrollment& enrollment, const FeatureSet& sample);

enum class EnrollmentStatus { kReady = 0, kNeedsMoreSamples = 1 };

// Ready once one of four samples reaches index 30 with each of the others.
EnrollmentStatus m3GetEnrollmentStatus(const Enrollment& enrollment);

// Four views, the most consistent first; it also stands in for an outlier. kEnrollmentNotReady, or kInvalidArgument
// for a purpose that includes enrolment or no matching.
Outcome<Template> m3CreateTemplate(const Enrollment& enrollment, Purpose purpose);

}  // namespace ksr::m3
