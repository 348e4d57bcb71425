/*
 * Smooths a picture along its own ridge flow, and works out from the uncertainty how many more
 * passes each pixel gets. The counts are looked up by uncertainty, cleared by the mask, and
 * cleared last around the singular points.
 */
#include "mss/matchers/ksrm1/extract/repair.h"

#include <array>

#include "mss/matchers/ksrm1/extract/directional_smoothing.h"
#include "mss/matchers/ksrm1/extract/pixel_orientation.h"
#include "mss/matchers/ksrm1/extract/singular_points.h"

namespace ksr::m1 {
namespace {

// From the base at the start to base + gain at the cap, rounded to the nearest.
uint8_t passesFor(int uncertainty, const ExtractionParameters& parameters) {
    // At least 1, so that a cap at or below the start cannot cause a division by zero.
    const int range = std::max(parameters.extraSmoothingCap - parameters.extraSmoothingStart, 1);
    const int excess =
        std::max(std::min(uncertainty, parameters.extraSmoothingCap) - parameters.extraSmoothingStart, 0);
    // Division truncates towards zero, so a negative value needs its own branch or it would still
    // add one pass. With range 100 and gain 3, an excess of 50 adds 100 / 100 + 1 = 2 passes; an
    // excess of 10 gives -20 and adds none.
    const int64_t beyondHalf = int64_t{parameters.extraSmoothingGain} * excess - range / 2;
    const int64_t passes = parameters.extraSmoothingBase + (beyondHalf >= 0 ? beyondHalf / range + 1 : 0);
    return static_cast<uint8_t>(std::min<int64_t>(passes, kMostExtraPasses));
}

}  // namespace

Image m1IteratedDirectionalSmooth(Image image, int radius, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        const Image orientation = m1PixelOrientationOnly(image, radius, false);
        image = m1DirectionalSmooth(std::move(image), orientation);
    }
    return image;
}

Image m1SmoothingRepeatCounts(const Image& uncertainty, const Image& mask, const M1SingularPointList& points,
                              const ExtractionParameters& parameters) {
    std::array<uint8_t, UINT8_MAX + 1> passes;
    for (int value = 0; value <= UINT8_MAX; ++value) passes[value] = passesFor(value, parameters);

    Image counts =
        mapPixels([&passes](uint8_t value, uint8_t finger) { return passes[value] * finger; }, uncertainty, mask);
    paintSingularAreas(counts, points, 0);
    return counts;
}

}  // namespace ksr::m1
