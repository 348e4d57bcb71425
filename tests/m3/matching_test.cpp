/*
 * Checks comparison and enrollment, from the vote for a rotation and the affine fit up to whole
 * decisions and templates. Simulated fingers show that genuine and impostor scores lie apart;
 * strewn minutiae, moved by a known rotation and shift, give cases with a known answer. The
 * enrollment tests either add samples one by one or set the matrix of pairwise indices by hand, to
 * test the choice and order of views without any comparison.
 */
#include "mss/matchers/ksrqz/match/logarithm.h"
#include "mss/matchers/ksrqz/match/pairing_score.h"
#include "mss/matchers/ksrqz/match/view_score.h"
#include "tests/m3/fixture.h"

namespace ksr::m3 {
namespace {

// Turns about the origin first and shifts afterwards. Each minutia's own angle must turn along,
// and the geometry is computed anew because it depends on both.
FeatureSet moved(FeatureSet features, Angle rotation, Point shift) {
    for (MinutiaRecord& minutia : features.view.minutiae) {
        minutia.position = rotate(minutia.position, unitVectorQ8(rotation)) + shift;
        minutia.angle = wrapAngle(minutia.angle + rotation);
    }
    computeViewGeometry(features.view);
    return features;
}

// The samples differ in their finger quality, which tells them apart in a template.
Enrollment enrollmentWith(const PairMatrix& indices, uint32_t options = 0) {
    Enrollment enrollment = m3CreateEnrollment(options);
    for (uint8_t sample = 0; sample < kTemplateViews; ++sample) enrollment.samples.append({.fingerQuality = sample});
    enrollment.indices = indices;
    return enrollment;
}

std::vector<int> samplesOf(const Template& made) {
    std::vector<int> samples;
    for (const FingerView& view : made.views) samples.push_back(view.fingerQuality);
    return samples;
}

TEST(M3Comparison, GenuineAndImpostorScoresSeparate) {
    constexpr uint32_t kFingers = 6;
    std::vector<Template> templates;
    std::vector<std::pair<uint32_t, FeatureSet>> probes;
    for (uint32_t number = 0; number < kFingers; ++number) {
        const sim::Finger finger(number + 1);
        Enrollment enrollment = m3CreateEnrollment();
        for (uint32_t touch = 1; touch <= 4; ++touch) {
            ASSERT_EQ(m3AddToEnrollment(enrollment, featuresOf(finger.impression(touch))), Status::kOk);
        }
        templates.push_back(*m3CreateTemplate(enrollment, kForMatching));
        probes.emplace_back(number, featuresOf(finger.impression(5)));
        // A harder probe than the fifth touch: shifted, rotated, lightly pressed and noisy.
        probes.emplace_back(
            number, featuresOf(finger.press({.shiftX = 25, .rotation = 25, .pressure = 0.5f, .noise = 40}, 200, 320)));
    }
    for (const auto& [owner, probe] : probes) {
        for (uint32_t number = 0; number < kFingers; ++number) {
            const ScoreIndex index = indexOf(probe, templates[number]);
            // The bounds leave a gap on both sides of kMatchingIndex: with 12 probes, 12 genuine
            // comparisons must reach 70 and 60 others must stay at 36 or below.
            EXPECT_TRUE(number == owner ? index >= 70 : index <= 36) << owner << " on " << number << ": " << index;
        }
    }
}

// Rotations close to a full turn are included because angles wrap: a peak at 2 is only 4 away from
// 254.
TEST(M3Comparison, TheVoteFindsAnyRotation) {
    const FeatureSet features = strewnFeatures(1);
    for (const Angle rotation : {0, 3, 64, 129, 254}) {
        const FeatureSet turned = moved(features, rotation, {40, -30});
        const Peak peak = pairByRotation(PairTable(features.view, turned.view), PairingParams{}).front();
        // It carries the middle of the window that the votes entered first.
        EXPECT_LE(std::abs(static_cast<int8_t>(peak.rotation - rotation)), 4) << +rotation;
        // The remaining translation is at most a cell's diagonal, although the view was shifted by
        // (40, -30).
        EXPECT_LE(squaredLength(translationOfCell(peak.cell)), 2 * square(kCellSize));
        EXPECT_GE(indexOf(turned, templateOf({features})), 97);
    }
}

TEST(M3Comparison, OnlyOneOrFourViewsAreScored) {
    const FeatureSet a = strewnFeatures(1);
    // An empty view has no score on its own, and as a probe it gives index 0.
    EXPECT_EQ(scoreViewPair({}, a.view, MatchParams{}), M3_NO_SCORE);
    EXPECT_EQ(indexOf({}, templateOf({a})), 0);
    EXPECT_EQ(indexOf(a, templateOf({})), 0);
    EXPECT_EQ(indexOf(a, templateOf({a, a})), 0);
    // One empty view among four does not spoil the match.
    EXPECT_GE(indexOf(a, templateOf({a, {}, a, a})), kMatchingIndex);
}

// The values fit 2^31 / 10^(index / 10), rounded: index 50 gives 21474.8, so 21475, index 96 gives
// 0.54, so 1, and 97 gives 0.43, so 0. A higher index thus means a lower rate, and a match needs a
// rate strictly below the threshold: 21475 against 21475 fails, and so does 0 against 0.
// kAlwaysMatches is the exception that accepts even index 0.
TEST(M3Comparison, TheDecisionHoldsTheRateAgainstTheThreshold) {
    EXPECT_EQ(m3GetScore({0}), kAlwaysMatches);
    EXPECT_EQ(m3GetScore({50}), 21475);
    EXPECT_EQ(m3GetScore({96}), 1);
    EXPECT_EQ(m3GetScore({97}), 0);
    EXPECT_FALSE(*m3Decide({kMatchingIndex - 1}, kDefaultThreshold));
    EXPECT_TRUE(*m3Decide({kMatchingIndex}, kDefaultThreshold));
    EXPECT_FALSE(*m3Decide({50}, 21475));
    EXPECT_FALSE(*m3Decide({97}, 0));
    EXPECT_TRUE(*m3Decide({0}, kAlwaysMatches));
    EXPECT_EQ(m3Decide({97}, -2).status(), Status::kInvalidArgument);
}

TEST(M3Alignment, TheFitRecoversATransformUnlessThePointsAreInLine) {
    const AffineTransform truth{240, -60, 70, 250, {12, -7}};
    AffineFit fit;
    // Three points on one line leave the transform across that line open, so there is nothing to
    // solve.
    for (const Point from : {Point{-100, -100}, Point{0, 0}, Point{100, 100}})
        fit.add(from, transformPoint(truth, from));
    EXPECT_FALSE(fit.solve());

    // This pair contradicts the transform. Removing it later must cancel its share in full, or the
    // fit would be pulled away from the truth.
    fit.add({50, 50}, {-90, 90});
    for (const Point from : {Point{-100, 120}, Point{90, -150}}) fit.add(from, transformPoint(truth, from));
    fit.remove({50, 50}, {-90, 90});
    const AffineTransform found = fit.solve().value();
    EXPECT_LE(squaredLength(transformPoint(found, {80, 160}) - transformPoint(truth, {80, 160})), 2);

    const NormRange range = AlignmentParams{}.squaredNorm;
    EXPECT_TRUE(isNearSimilarity(found, 8, range));
    // The first is stretched along one axis by 320 / 256 = 1.25. The second keeps its shape, but
    // its squared norm of 200 * 200 = 40000 is too far below 256 * 256 = 65536.
    EXPECT_FALSE(isNearSimilarity({320, 0, 0, 256}, 8, range));
    EXPECT_FALSE(isNearSimilarity({200, 0, 0, 200}, 8, range));
}

TEST(M3Alignment, NoMinutiaCountsTwice) {
    const auto count = [](std::initializer_list<MinutiaPair> list) {
        MinutiaPairs pairs;
        for (const MinutiaPair pair : list) pairs.append(pair);
        return countOneToOnePairs(pairs);
    };
    EXPECT_EQ(count({{1, 1}, {1, 2}}), 1);
    EXPECT_EQ(count({{1, 1}, {2, 2}, {2, 1}}), 2);
    // The first four pairs join only two minutiae on each side and count as 2; the separate pair
    // makes 3.
    EXPECT_EQ(count({{1, 1}, {1, 2}, {2, 1}, {2, 2}, {75, 75}}), 3);
}

TEST(M3Alignment, TheScoreIsTheLogarithmOfTheOdds) {
    // 256 log2((20000 / pi)^10 / (C(20, 10) C(30, 10) 10!)), and 256 log2(100!).
    EXPECT_NEAR(pairingLogScore(10, 20, 30, 20000), 15934, 15);
    EXPECT_NEAR(log2FactorialQ8(100), 134340, 60);
    // Zero counts and a zero area must still give a finite score. The -423 is 256 log2(1 / pi), as
    // for an area of 1.
    EXPECT_EQ(pairingLogScore(1, 0, 0, 0), -512 - 423);
}

TEST(M3Enrollment, KeepsTheFourSamplesThatAgree) {
    const FeatureSet finger = strewnFeatures(1);
    const FeatureSet stranger = strewnFeatures(2);
    Enrollment enrollment = m3CreateEnrollment();
    FeatureSet probe = finger;
    probe.view.purpose = kForMatching;
    EXPECT_EQ(m3AddToEnrollment(enrollment, probe), Status::kPurposeNotAllowed);

    // Even the fourth sample does not complete the enrollment, because the stranger agrees with
    // none of the others.
    for (const FeatureSet& sample : {finger, stranger, moved(finger, 5, {}), moved(finger, 250, {})}) {
        ASSERT_EQ(m3AddToEnrollment(enrollment, sample), Status::kOk);
        EXPECT_EQ(m3GetEnrollmentStatus(enrollment), EnrollmentStatus::kNeedsMoreSamples);
        EXPECT_EQ(m3CreateTemplate(enrollment, kForMatching).status(), Status::kEnrollmentNotReady);
    }
    ASSERT_EQ(m3AddToEnrollment(enrollment, finger), Status::kOk);
    // The fifth sample took the place of the stranger and was not appended.
    EXPECT_EQ(enrollment.samples[1], finger.view);
    EXPECT_EQ(m3GetEnrollmentStatus(enrollment), EnrollmentStatus::kReady);

    const auto kept = enrollment.samples;
    // Once the enrollment is ready, a sample that does not fit is accepted without an error but
    // changes nothing.
    ASSERT_EQ(m3AddToEnrollment(enrollment, stranger), Status::kOk);
    EXPECT_EQ(enrollment.samples, kept);

    EXPECT_EQ(m3CreateTemplate(enrollment, 4)->views.back().purpose, 4u);
    for (const Purpose purpose : {0, 1, 7})
        EXPECT_EQ(m3CreateTemplate(enrollment, purpose).status(), Status::kInvalidArgument);
}

TEST(M3Enrollment, ATemplateHasItsMostConsistentViewFirst) {
    // Sample 2 alone has at least 30 against each of the others and comes first. Samples 1 and 3
    // both sum to 99 and keep their order, and sample 0, with 88, is last.
    const PairMatrix barelyReady{{{0, 29, 30, 29}, {29, 0, 30, 40}, {30, 30, 0, 30}, {29, 40, 30, 0}}};
    EXPECT_EQ(samplesOf(*m3CreateTemplate(enrollmentWith(barelyReady), kForMatching)), (std::vector{2, 1, 3, 0}));

    // Sample 1 reaches no more than 9 with the others. With kAnyFourSamples it is left out, and
    // the best view, sample 3 with 60 and 70, fills the fourth place a second time.
    const PairMatrix oneOutlier{{{0, 3, 50, 60}, {3, 0, 5, 9}, {50, 5, 0, 70}, {60, 9, 70, 0}}};
    EXPECT_EQ(m3CreateTemplate(enrollmentWith(oneOutlier), kForMatching).status(), Status::kEnrollmentNotReady);
    EXPECT_EQ(samplesOf(*m3CreateTemplate(enrollmentWith(oneOutlier, kAnyFourSamples), kForMatching)),
              (std::vector{3, 2, 0, 3}));

    // Only samples 0 and 1 agree here, and one pair is too little even with kAnyFourSamples.
    const PairMatrix twoOutliers{{{0, 90, 29, 29}, {90, 0, 29, 29}, {29, 29, 0, 29}, {29, 29, 29, 0}}};
    EXPECT_EQ(m3CreateTemplate(enrollmentWith(twoOutliers, kAnyFourSamples), kForMatching).status(),
              Status::kEnrollmentNotReady);
}

}  // namespace
}  // namespace ksr::m3
