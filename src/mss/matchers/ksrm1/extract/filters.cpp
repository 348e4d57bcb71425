/*
 * Averages greys over square windows and stretches local contrast with the help of those averages.
 * A window that sticks out of the image is divided by the pixels it really holds: m1Mean3x3 redoes
 * the border pixel by pixel, while m1BoxMean multiplies by one factor for the column and one for
 * the row. m1NormaliseContrast gets its deviation by applying m1BoxMean to the distances from the
 * local mean.
 */
#include "mss/matchers/ksrm1/extract/filters.h"

#include "mss/matchers/ksrm1/extract/window_sums.h"

namespace ksr::m1 {
namespace {

// One over the number of pixels that a clipped window spans, for each place along a side.
std::vector<double> inverseSpans(int side, int radius) {
    std::vector<double> inverses(side);
    // At radius 2 and side 10, place 0 spans 3 pixels and place 5 spans 5.
    for (int i = 0; i < side; ++i) inverses[i] = 1.0 / (std::min(radius, i) + 1 + std::min(radius, side - 1 - i));
    return inverses;
}

uint8_t mean3x3At(const Image& image, Point at) {
    int sum = 0;
    int count = 0;
    forEachInWindow(image, at, 1, [&](Point near) {
        sum += image[near];
        ++count;
    });
    return static_cast<uint8_t>(sum / count);
}

}  // namespace

Image m1Mean3x3(const Image& image) {
    Image mean = mapSums3x3(image, 0, [](uint16_t sum) { return sum / 9; });
    const Point last{image.width() - 1, image.height() - 1};
    const auto fill = [&](Point at) { mean[at] = mean3x3At(image, at); };
    for (int x = 0; x <= last.x; ++x) {
        fill({x, 0});
        fill({x, last.y});
    }
    for (int y = 1; y < last.y; ++y) {
        fill({0, y});
        fill({last.x, y});
    }
    return mean;
}

Image m1BoxMean(const Image& image, int radius) {
    const int width = image.width();
    const std::vector<double> perColumn = inverseSpans(width, radius);
    const std::vector<double> perRow = inverseSpans(image.height(), radius);
    auto window = pixelSums(image, radius);

    Image mean(width, image.height());
    for (int y = 0; y < image.height(); ++y) {
        const int* const sums = window.nextRow();
        const double* const across = perColumn.data();
        const double down = perRow[y];
        uint8_t* const out = mean.row(y);
        // The half keeps a whole quotient from falling short through the rounding of the inverses.
        for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>((sums[x] + 0.5) * across[x] * down);
    }
    return mean;
}

Image m1NormaliseContrast(const Image& image, const Image& localMean, int deviationRadius) {
    const Image distance = mapPixels([](int grey, int mean) { return std::abs(grey - mean); }, image, localMean);
    const auto stretch = [](int grey, int mean, int deviation) {
        // Greys further than the deviation from the mean are cut off. With a mean of 100 and a
        // deviation of 40, low is 60 and range is 80, so a grey of 120 lands three quarters of the
        // way to white.
        const int low = std::max(mean - deviation, 0);
        const int range = std::min(mean + deviation, int{kWhite}) - low;
        const int stretched = scaledQuotient(std::min(std::max(grey - low, 0), range), kWhite, std::max(range, 1));
        // The range is 0 only where the deviation is 0; there the grey stays as it is.
        return range == 0 ? grey : stretched;
    };
    return mapPixels(stretch, image, localMean, m1BoxMean(distance, deviationRadius));
}

}  // namespace ksr::m1
