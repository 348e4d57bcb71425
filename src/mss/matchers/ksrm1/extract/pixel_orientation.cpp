/*
 * Estimates for each pixel the ridge orientation and how uncertain it is, from the grey changes in
 * a window around it. forEachWindow sums the changes in four directions and hands them, pixel by
 * pixel, to a callback that feeds them to an Estimate. The kind of change, absolute or squared, is
 * a template argument that also knows how to weigh the diagonals. m1PixelOrientationField does
 * both results in one sweep where it can, and in two otherwise.
 */
#include "mss/matchers/ksrm1/extract/pixel_orientation.h"

#include "mss/matchers/ksrm1/extract/estimate.h"

namespace ksr::m1 {
namespace {

// A window of 61 x 61 holds 3721 pixels with a squared change of at most 2 * 255 * 255 = 130050
// each, 483916050 in all. Estimate takes four times the largest sum, 1935664200, which still fits
// a signed 32-bit int.
constexpr int kLargestRadius = 30;  // beyond it, sums of squares would outgrow 32 bits

struct AbsoluteChange {
    static uint16_t at(const uint8_t* pixel, int step) { return static_cast<uint16_t>(changeAt(pixel, step)); }
    static int diagonal(int sum) { return static_cast<int>(static_cast<uint32_t>(sum) * kDiagonalPercent / 100); }
};

struct SquaredChange {
    static int at(const uint8_t* pixel, int step) {
        // A pixel of 100 between 90 and 120 gives 100 + 400 = 500, where the absolute change gives
        // 30.
        return squaredLength({*pixel - pixel[-step], *pixel - pixel[step]});
    }
    // Weighing a difference by one over the square root of two, about 71 percent, halves its
    // square.
    static int diagonal(int sum) { return sum / 2; }
};

// Calls `store(index, changes)` for every pixel, with the changes summed over its window.
template <class Change, class Store>
void forEachWindow(const Image& image, int radius, Store store) {
    const int width = image.width();
    const auto sumsAlong = [&](int step) {
        return WindowSums(image, radius, 1, [&image, step](int y) {
            // The change reads a neighbour on both sides of the pixel, so it is defined only for
            // pixels off the border.
            return [row = image.row(y), step](int x) { return Change::at(row + x, step); };
        });
    };
    auto horizontal = sumsAlong(1);
    auto falling = sumsAlong(width + 1);
    auto vertical = sumsAlong(width);
    auto rising = sumsAlong(width - 1);

    for (int y = 0, height = image.height(); y < height; ++y) {
        // All four sums must advance together, one row per turn, or the changes of different rows
        // would be compared.
        const int* const h = horizontal.nextRow();
        const int* const f = falling.nextRow();
        const int* const v = vertical.nextRow();
        const int* const r = rising.nextRow();
        for (int x = 0; x < width; ++x) {
            store(y * width + x, Changes{h[x], Change::diagonal(f[x]), v[x], Change::diagonal(r[x])});
        }
    }
}

// Returns the uncertainty, so a high value means little coherence. The orientation is computed
// along with it and dropped.
Image m1PixelCoherence(const Image& image, int radius, int contrastFloor) {
    return m1PixelOrientation(image, radius, contrastFloor).uncertainty;
}

}  // namespace

OrientationField m1PixelOrientation(const Image& image, int radius, int contrastFloor) {
    radius = std::min(radius, kLargestRadius);
    // The floor is a mean change per neighbour, and each pixel has two. At radius 8 and a floor of
    // 3, a window is wholly uncertain up to a largest change of 289 * 2 * 3 = 1734. The radius
    // must be limited first, so that this matches the window summed.
    const int faint = (2 * radius + 1) * (2 * radius + 1) * 2 * contrastFloor;
    OrientationField field{Image(image.width(), image.height()), Image(image.width(), image.height())};
    uint8_t* const orientations = field.orientation.row(0);
    uint8_t* const uncertainties = field.uncertainty.row(0);
    forEachWindow<AbsoluteChange>(image, radius, [=](int index, const Changes& changes) {
        const Estimate estimate(changes);
        const int uncertainty = estimate.uncertainty();
        orientations[index] = static_cast<uint8_t>(estimate.orientation());
        uncertainties[index] = static_cast<uint8_t>(changes.largest() <= faint ? kUncertain : uncertainty);
    });
    return field;
}

Image m1PixelOrientationOnly(const Image& image, int radius, bool squared) {
    radius = std::min(radius, kLargestRadius);
    Image orientation(image.width(), image.height());
    const auto store = [out = orientation.row(0)](int index, const Changes& changes) {
        out[index] = static_cast<uint8_t>(Estimate(changes).orientation());
    };
    if (squared) {
        forEachWindow<SquaredChange>(image, radius, store);
    } else {
        forEachWindow<AbsoluteChange>(image, radius, store);
    }
    return orientation;
}

OrientationField m1PixelOrientationField(const Image& image, const ExtractionParameters& parameters) {
    // One sweep serves both results only if they share the radius and use absolute changes. The
    // uncertainty rests on absolute changes in either case, so squared differences affect the
    // orientation alone.
    if (parameters.orientationRadius == parameters.uncertaintyRadius && !parameters.squaredDifferences) {
        return m1PixelOrientation(image, parameters.orientationRadius, parameters.pixelContrastFloor);
    }
    return {m1PixelOrientationOnly(image, parameters.orientationRadius, parameters.squaredDifferences),
            m1PixelCoherence(image, parameters.uncertaintyRadius, parameters.pixelContrastFloor)};
}

}  // namespace ksr::m1
