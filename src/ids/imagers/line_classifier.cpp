#include "ids/imagers/line_classifier.h"

#include <cstdlib>

namespace ksr {
namespace {

void medianOfThree(ByteView pixels, ByteSpan filtered) {
    storeBytes(filtered, 0, pixels);
    for (size_t i = 1; i + 1 < pixels.size(); ++i) {
        const auto [low, high] = std::minmax(pixels[i - 1], pixels[i + 1]);
        filtered[i] = std::clamp(pixels[i], low, high);
    }
}

Window centreOf(ByteView pixels) {
    constexpr size_t kNarrowSensor = 170;
    return windowAt(pixels, pixels.size() <= kNarrowSensor ? (pixels.size() - kWindowSize) / 2 : kWindowSize);
}

WindowPair againstNeighbours(ByteView pixels, size_t first) {
    return WindowPair::of(windowAt(pixels, first), windowAt(pixels, first + 1));
}

int largestStep(ByteView samples) {
    int largest = 0;
    for (size_t i = 1; i < samples.size(); ++i) largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    return largest;
}

// `centre` compares the last accepted line with this one.
LineVerdict judgeLikeness(const WindowPair& centre) {
    const int correlation = centre.correlation();
    if (correlation > 15100) return LineVerdict::kSameShape;
    if (correlation > 9750 && centre.residual() < 8000) return LineVerdict::kSmallResidual;

    const int32_t weakerSpread = std::min(centre.a.spread(), centre.b.spread());
    const bool contrasty = weakerSpread > 4'500'000 || (correlation > 13200 && weakerSpread > 3'000'000);
    if (contrasty && correlation > 12350 + centre.a.spread() / 10000) return LineVerdict::kSameRidges;
    return LineVerdict::kAccepted;
}

}  // namespace

bool repeatsLastLine(LineVerdict verdict) {
    using enum LineVerdict;
    return verdict == kSameShape || verdict == kSameSamples || verdict == kSmallResidual;
}

LineClassifier::LineClassifier(size_t pixelCount, bool fourBitLines)
    : fourBitLines_(fourBitLines), filtered_(pixelCount), lastAccepted_(pixelCount) {}

LineVerdict LineClassifier::classify(ByteView pixels, bool sensorSawNoMotion) {
    medianOfThree(pixels, filtered_);
    lastVerdict_ = ++seen_ == 1 ? LineVerdict::kAccepted : judge(pixels, sensorSawNoMotion);
    if (lastVerdict_ == LineVerdict::kAccepted) {
        ++accepted_;
        lastAccepted_.swap(filtered_);
    }
    return lastVerdict_;
}

LineVerdict LineClassifier::judge(ByteView pixels, bool sensorSawNoMotion) {
    constexpr size_t kLeftWindowStart = 8;
    constexpr size_t kRightOfRightWindow = 80;

    if (!samplesChanged() || (seen_ == 2 && sensorSawNoMotion)) return LineVerdict::kSameSamples;

    const WindowPair centre = WindowPair::of(centreOf(lastAccepted_), centreOf(filtered_));
    LineVerdict verdict = judgeLikeness(centre);
    if (verdict != LineVerdict::kAccepted) return verdict;

    const WindowPair left = againstNeighbours(pixels, kLeftWindowStart);
    const WindowPair right = againstNeighbours(pixels, pixels.size() - kRightOfRightWindow - kWindowSize);
    const auto [lower, higher] = std::minmax({left.correlation(), right.correlation()});
    const Texture texture{left, right, lower, higher};

    verdict = judgeNoise(centre, texture);
    if (verdict == LineVerdict::kAccepted) verdict = judgeFading(centre, texture);
    if (verdict == LineVerdict::kAccepted) verdict = judgeFlatness(centre.correlation(), texture);
    return verdict;
}

bool LineClassifier::samplesChanged() const {
    constexpr size_t kEdge = 10;
    const int threshold = fourBitLines_ ? 16 : 25;
    int missing = fourBitLines_ ? 5 : 2;
    for (size_t i = kEdge; i + kEdge < filtered_.size() && missing > 0; ++i) {
        if (std::abs(filtered_[i] - lastAccepted_[i]) > threshold) --missing;
    }
    return missing == 0;
}

LineVerdict LineClassifier::judgeNoise(const WindowPair& centre, const Texture& texture) {
    constexpr uint32_t kLongNoisyRun = 3;

    const auto& [left, right, lower, higher] = texture;
    const int likeness = centre.correlation();
    const int roughness = 28 * (left.correlation() == lower ? left : right).residual() / 16;
    const auto roughBelow = [&](int limit, int leastRoughness) {
        return texture.lower < limit && (roughness > leastRoughness || likeness < 2000);
    };
    const bool rough = roughBelow(9250, 12000) || roughBelow(7250, 10000) || roughBelow(5250, 6000) || lower < 3800;
    const bool lopsided = (likeness > 5000 && likeness > lower + 5400) || (lower < 5000 && higher > 5150);
    const bool noRidges = higher < 11500 && (likeness > 5000 || higher < 6000);
    const bool noEdge =
        higher - lower < 3500 || likeness < 1250 || (lower < 1500 && higher < 8000) || centre.a.spread() < 5'000'000;

    if (rough && lopsided && noRidges && noEdge) {
        noisyRun_ = lastVerdict_ < LineVerdict::kNoise ? 1 : noisyRun_ + 1;
        return LineVerdict::kNoise;
    }
    if (noisyRun_ < kLongNoisyRun) return LineVerdict::kAccepted;
    noisyRun_ = kLongNoisyRun - 1;
    return LineVerdict::kAfterNoise;
}

LineVerdict LineClassifier::judgeFading(const WindowPair& centre, const Texture& texture) {
    constexpr uint32_t kLearnFromLine = 500;
    constexpr uint32_t kJudgeFromLine = 1200;
    constexpr uint32_t kLinesToForgive = 4;
    constexpr int32_t kStrongSpread = 5'017'600;
    constexpr int32_t kWeakSpread = 2'005'866;
    constexpr LineVerdict kVerdicts[] = {LineVerdict::kFadedCentre, LineVerdict::kFadedLeft, LineVerdict::kFadedRight};

    if (accepted_ <= kLearnFromLine) return LineVerdict::kAccepted;
    const std::array spreads{centre.b.spread(), texture.left.a.spread(), texture.right.a.spread()};
    for (size_t i = 0; i < spreads.size(); ++i) highestSpreads_[i] = std::max(highestSpreads_[i], spreads[i]);

    const int likeness = centre.correlation();
    const bool doubtful = texture.higher < 13500 || (likeness > 1500 && likeness < 3500);
    const bool rough = texture.left.residual() > 5000 || texture.right.residual() > 5000;
    if (accepted_ <= kJudgeFromLine || !doubtful || !rough) return LineVerdict::kAccepted;

    for (size_t i = 0; i < spreads.size(); ++i) {
        if (highestSpreads_[i] <= kStrongSpread || spreads[i] >= kWeakSpread) continue;
        if (fadedLinesForgiven_ == kLinesToForgive) return kVerdicts[i];
        ++fadedLinesForgiven_;
        break;
    }
    return LineVerdict::kAccepted;
}

LineVerdict LineClassifier::judgeFlatness(int correlation, const Texture& texture) const {
    constexpr size_t kWidth = 128;
    struct Limits {
        int flatStep, flatCorrelation, nearlyFlatStep, faintStep;
    };
    const Limits limits = fourBitLines_ ? Limits{16, 5500, 32, 48} : Limits{32, 6500, 48, 76};

    if (texture.higher >= 5000) return LineVerdict::kAccepted;
    const int step = largestStep(slice(filtered_, (filtered_.size() - kWidth) / 2, kWidth));
    if (step <= limits.flatStep && correlation < limits.flatCorrelation) return LineVerdict::kFlat;
    if (step <= limits.nearlyFlatStep) return LineVerdict::kNearlyFlat;
    if (step <= limits.faintStep && texture.higher < 2000) return LineVerdict::kFaint;
    return LineVerdict::kAccepted;
}

}  // namespace ksr
