#include "ids/imagers/lift_detector.h"

#include "flex/line.h"

namespace ksr {
namespace {

bool isEmpty(ByteView pixels) {
    constexpr size_t kUnsteadyPixels = 10;
    constexpr uint32_t kLeastRidgeDeviation = 13;
    return meanAbsoluteDeviation(pixels.first(pixels.size() - kUnsteadyPixels)) < kLeastRidgeDeviation;
}

}  // namespace

bool LiftDetector::fingerHasLeft(ByteView pixels, bool accepted, uint32_t acceptedLines) {
    constexpr uint32_t kWholeSwipe = 600;  // accepted lines, after which there is less reason to wait
    constexpr uint32_t kLinesBetweenChecks = 50;
    // Lines in a row without motion, or without ridges, that end the swipe.
    constexpr uint32_t kPatienceLate = 350;
    constexpr uint32_t kPatienceEarly = 1350;
    const uint32_t patience = acceptedLines > kWholeSwipe ? kPatienceLate : kPatienceEarly;

    stillRun_ = accepted ? 0 : stillRun_ + 1;
    if (stillRun_ >= patience) {
        if (isEmpty(pixels)) return true;
        stillRun_ = 0;  // the finger is resting
    }

    // Noise can pass for motion, so accepted lines are sampled too.
    if (emptyRun_ == 0 && uncheckedLines_++ < kLinesBetweenChecks) return false;
    uncheckedLines_ = 0;
    emptyRun_ = isEmpty(pixels) ? emptyRun_ + 1 : 0;
    return emptyRun_ >= patience;
}

}  // namespace ksr
