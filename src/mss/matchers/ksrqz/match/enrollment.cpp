/*
 * Keeps up to four samples together with a matrix of how well they agree, and makes a template
 * from them. Adding a sample scores it against those held; once four are held, the matrix alone
 * decides which of the five goes. Status and template creation only read that matrix, so its rows
 * must stay in step with the sample list. The central choice is the sample whose weakest agreement
 * is strongest: the others are judged by their agreement with it, not with one another.
 */
#include "mss/matchers/ksrqz/match/enrollment.h"

#include <functional>
#include <limits>
#include <utility>

namespace ksr::m3 {
namespace {

constexpr ScoreIndex kMinimumMutualIndex = 30;
constexpr size_t kNewcomer = kTemplateViews;

// Rows of the pair matrix.
using SampleNumbers = FixedList<size_t, kTemplateViews + 1>;

SampleNumbers firstSamples(size_t count) {
    SampleNumbers samples;
    for (size_t sample = 0; sample < count; ++sample) samples.append(sample);
    return samples;
}

// How one sample agrees with the others.
struct Agreement {
    ScoreIndex least = std::numeric_limits<ScoreIndex>::max();
    ScoreIndex most = std::numeric_limits<ScoreIndex>::min();
    size_t weakestPartner = 0;
};

Agreement agreementOf(const PairMatrix& indices, size_t sample, const SampleNumbers& among) {
    Agreement agreement;
    for (const size_t other : among) {
        if (other == sample) continue;
        const ScoreIndex index = indices[sample][other];
        // Must precede the update of the minimum below. On a tie the earlier partner stays.
        if (index < agreement.least) agreement.weakestPartner = other;
        agreement.least = std::min(agreement.least, index);
        agreement.most = std::max(agreement.most, index);
    }
    return agreement;
}

// The agreement of the sample whose worst index is best. Its weakest partner is the one to do without.
Agreement selectSample(const PairMatrix& indices, const SampleNumbers& among) {
    Agreement best = agreementOf(indices, among.front(), among);
    for (const size_t sample : among) {
        const Agreement agreement = agreementOf(indices, sample, among);
        // On a tie the earlier sample wins. The list must not be empty, as the search starts from
        // its front.
        if (agreement.least > best.least) best = agreement;
    }
    return best;
}

bool areConsistent(const PairMatrix& indices, const SampleNumbers& samples) {
    return selectSample(indices, samples).least >= kMinimumMutualIndex;
}

void setIndex(PairMatrix& indices, size_t a, size_t b, ScoreIndex index) { indices[a][b] = indices[b][a] = index; }

// Those of a full enrolment that go into its template, or none.
SampleNumbers chooseSamples(const Enrollment& enrollment) {
    SampleNumbers samples = firstSamples(kTemplateViews);
    if (enrollment.anyFourSamples && !areConsistent(enrollment.indices, samples)) {
        // The sample number serves as a position, which holds because the list is still 0, 1, 2,
        // 3. If sample 0 has indices 45, 40 and 12 with the others and no sample has a better
        // minimum, sample 3 goes and the remaining three pass with 40.
        samples.erase(&samples[selectSample(enrollment.indices, samples).weakestPartner]);
    }
    if (!areConsistent(enrollment.indices, samples)) samples.truncate(0);
    return samples;
}

}  // namespace

Enrollment m3CreateEnrollment(uint32_t options) { return {.anyFourSamples = (options & kAnyFourSamples) != 0}; }

Status m3AddToEnrollment(Enrollment& enrollment, const FeatureSet& sample) {
    if (!(sample.view.purpose & kForEnrollment)) return Status::kPurposeNotAllowed;

    const size_t held = enrollment.samples.size();
    for (size_t i = 0; i < held; ++i) {
        // Row `held` is the place the sample is about to take or, when four are held, the spare
        // row of the newcomer.
        setIndex(enrollment.indices, i, held, mutualIndex(enrollment.samples[i], sample.view, MatchParams{}));
    }
    if (!enrollment.samples.full()) {
        enrollment.samples.append(sample.view);
        return Status::kOk;
    }

    const size_t dropped = selectSample(enrollment.indices, firstSamples(held + 1)).weakestPartner;
    if (dropped == kNewcomer) return Status::kOk;
    enrollment.samples[dropped] = sample.view;
    for (size_t i = 0; i < held; ++i) {
        // The newcomer takes over the row of the sample it replaces. Its index with the dropped
        // sample is skipped, as it would land on the diagonal.
        if (i != dropped) setIndex(enrollment.indices, i, dropped, enrollment.indices[i][kNewcomer]);
    }
    return Status::kOk;
}

EnrollmentStatus m3GetEnrollmentStatus(const Enrollment& enrollment) {
    // The option anyFourSamples plays no part here, so m3CreateTemplate() can succeed with three
    // agreeing samples while this still asks for more.
    const bool ready = enrollment.samples.full() && areConsistent(enrollment.indices, firstSamples(kTemplateViews));
    return ready ? EnrollmentStatus::kReady : EnrollmentStatus::kNeedsMoreSamples;
}

Outcome<Template> m3CreateTemplate(const Enrollment& enrollment, Purpose purpose) {
    if ((purpose & kForEnrollment) || !(purpose & kForMatching)) return Status::kInvalidArgument;
    if (!enrollment.samples.full()) return Status::kEnrollmentNotReady;
    SampleNumbers order = chooseSamples(enrollment);
    if (order.empty()) return Status::kEnrollmentNotReady;

    // An outlier that was left out still counts in the ranking.
    std::ranges::stable_sort(order, std::greater{}, [&](size_t sample) {
        const Agreement agreement = agreementOf(enrollment.indices, sample, firstSamples(kTemplateViews));
        // The weakest agreement counts first and the strongest breaks ties; samples equal in both
        // stay in the order of their numbers.
        return std::pair(agreement.least, agreement.most);
    });

    Template made;
    for (const size_t sample : order) made.views.append(enrollment.samples[sample]);
    // Three chosen samples A, B, C become A, B, C, A, because fuseViewScores() gives 0 for a
    // template of three views.
    if (!made.views.full()) made.views.append(made.views.front());
    for (FingerView& view : made.views) view.purpose = purpose;
    return made;
}

}  // namespace ksr::m3
