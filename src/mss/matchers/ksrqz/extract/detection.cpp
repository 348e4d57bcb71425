/*
 * Turns corner peaks into a ranked list of minutiae. Each peak is moved to image coordinates,
 * dropped if it lies too low or outside the foreground, and verified against the phase image at
 * two angles near the local orientation. What is accepted must also pass a check of the coherence
 * further down before it enters the list. The observer hears of candidates and verifications that
 * are later rejected, too.
 */
#include "mss/matchers/ksrqz/extract/detection.h"

#include "mss/matchers/ksrqz/extract/corner_peaks.h"

namespace ksr::m3 {
namespace {

constexpr int kLastRow = 256;  // about where the feature window ends
constexpr int kLowerPart = 200;
constexpr int kAngleTolerance = 2;

// Judged a dozen rows below the candidate, and more strictly in the last rows of the image.
bool liesAboveDisorder(const TensorField& tensors, Point peak) {
    const Point below{peak.x, peak.y + TensorField::kLookAhead};
    // Without enough rows below there is nothing to judge by, and the candidate is kept.
    if (below.y + 1 >= tensors.validRows()) return false;

    const auto [point, smoothed, average] = tensors.coherenceAt(below);
    const bool inLowerPart = peak.y + TensorField::kToImage.y > kLowerPart;
    return (inLowerPart && smoothed < 60 && average < 80 && point < 120) || (smoothed < 5 && average < 10) ||
           (smoothed == 0 && point == 0);
}

MinutiaRecord describeMinutia(Point position, Angle angle, const Verification& verification, int32_t typeThreshold) {
    // A reversed match means that the minutia points the other way, so its angle is turned by half
    // a turn.
    MinutiaRecord minutia{position, wrapAngle(verification.reversed ? angle - kHalfTurn : angle)};
    minutia.quality = static_cast<uint8_t>(std::min(verification.response, 255));
    // The comparison is strict: with the default threshold of 105, a response of 105 leaves the
    // type unset and 106 sets it.
    if (verification.response > typeThreshold) {
        minutia.type = verification.positive ? MinutiaType::kRidgeEnding : MinutiaType::kBifurcation;
    }
    return minutia;
}

// Tries an angle on either side of the orientation, and takes the stronger of those that are accepted.
std::optional<MinutiaRecord> testCandidate(const WorkingImage& phase, Point position, Angle orientation,
                                           const ExtractionParams& params, ExtractionObserver& observer) {
    std::optional<MinutiaRecord> minutia;
    int32_t strongest = 0;
    for (const Angle angle : {wrapAngle(orientation - kAngleTolerance), wrapAngle(orientation + kAngleTolerance)}) {
        const Verification verification = verifyCandidate(phase, position, angle, params);
        observer.onVerification(position, verification);
        // On a tie the first angle stays, which is the orientation less the tolerance. A response
        // of 0 is never taken, even if accepted.
        if (!verification.accepted || verification.response <= strongest) continue;
        strongest = verification.response;
        minutia = describeMinutia(position, angle, verification, params.typeThreshold);
    }
    return minutia;
}

void keepBestMinutia(Minutiae& best, const MinutiaRecord& minutia) {
    // The list must already be sorted by minutiaBetter for the search to work. A newcomer goes in
    // front of its equals, so when the list is full the older of two equals drops out first.
    best.insert(std::ranges::lower_bound(best, minutia, minutiaBetter), minutia);
    best.truncate(kMostDetected);
}

}  // namespace

Minutiae detectMinutiae(const WorkingImage& phase, const TensorField& tensors, const ExtractionParams& params,
                        ExtractionObserver& observer) {
    Minutiae best;
    forEachCornerPeak(tensors, params.cornerThreshold, [&](Point peak) {
        const Point position = peak + TensorField::kToImage;
        if (position.y > kLastRow || !isInsideForeground(phase, position)) return;

        const Angle orientation = tensors.orientationAround(peak);
        observer.onCandidate(position, orientation);
        const std::optional<MinutiaRecord> minutia = testCandidate(phase, position, orientation, params, observer);
        // The disorder test takes the peak in tensor coordinates, not the image position.
        if (minutia && !liesAboveDisorder(tensors, peak)) keepBestMinutia(best, *minutia);
    });
    return best;
}

}  // namespace ksr::m3
