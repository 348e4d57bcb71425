#include "mss/matchers/ksrqz/extract/feature_window.h"

namespace ksr::m3 {
namespace {

// Where the corner of the phase image counts as lying in the working image.
constexpr Point kPhaseOrigin{1, 6};

// 1.5 x 508: the resolution value at which a working pixel would be one feature unit.
constexpr int kUnitResolution = 762;

Point toFeatureUnits(Point pixels, int resolution) {
    return {pixels.x * kUnitResolution / resolution, pixels.y * kUnitResolution / resolution};
}

int toBlock(int units, int resolution) {
    const int pixel = (units * resolution + resolution / 2) / kUnitResolution;
    return (pixel + kBlockSize / 2) / kBlockSize;
}

// Gives the distance by which the window has moved.
Point clipToFeatureWindow(Minutiae& minutiae) {
    Box window({0, 0});
    window.include({kWindowWidth - 1, kWindowHeight - 1});

    const Box span = boundsOf(minutiae);
    Point shift;
    if (span.high.x > window.high.x) shift.x = (span.high.x + span.low.x - window.high.x) / 2;
    if (span.high.y > window.high.y) shift.y = std::min(span.high.y - window.high.y, span.low.y);

    shiftMinutiae(minutiae, shift * -1);
    minutiae.eraseIf([&](const MinutiaRecord& minutia) { return !window.contains(minutia.position); });
    return shift;
}

// `corner` is where the window lies over the mask, in feature units.
void buildForegroundMap(FingerView& view, const BlockMask& mask, Point corner, int resolution) {
    for (int row = 0; row < kMapRows; ++row) {
        const int y = toBlock(corner.y + row * kMapCellSize, resolution);
        for (int column = 0; column < kMapColumns; ++column) {
            const int x = toBlock(corner.x + column * kMapCellSize, resolution);
            if (!mask.contains(x, y) || !mask(x, y)) continue;
            view.foreground[row] |= 1u << column;
            view.foregroundArea += square(kMapCellSize);
        }
    }
}

}  // namespace

FingerView placeInFeatureWindow(const Minutiae& detected, const BlockMask& mask, const NormalisedImage& working) {
    FingerView view;
    view.minutiae = detected;
    for (MinutiaRecord& minutia : view.minutiae)
        minutia.position = toFeatureUnits(minutia.position, working.resolution);
    const Point shift = clipToFeatureWindow(view.minutiae);

    // The origin is counted in the whole image, but the mask covers only what the crop has left.
    view.origin = toFeatureUnits(kPhaseOrigin + working.crop, working.resolution) + shift;
    buildForegroundMap(view, mask, toFeatureUnits(kPhaseOrigin, working.resolution) + shift, working.resolution);
    return view;
}

}  // namespace ksr::m3
