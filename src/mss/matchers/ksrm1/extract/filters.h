// Smoothing and contrast: the stages that need no knowledge of the ridges. Windows are clipped at the border.
#pragma once

#include "mss/matchers/ksrm1/image.h"

namespace ksr::m1 {

Image m1Mean3x3(const Image& image);
Image m1BoxMean(const Image& image, int radius);

// Stretches the greys within one mean deviation of the local mean over the whole range.
Image m1NormaliseContrast(const Image& image, const Image& localMean, int deviationRadius);

// A new image whose every pixel is a function of the sum of its 3 x 3 window, but for the border.
template <class Function>
Image mapSums3x3(const Image& image, uint8_t border, Function function) {
    const int width = image.width();
    Image result(width, image.height(), border);
    std::vector<uint16_t> columnSums(width);
    uint16_t* const columns = columnSums.data();
    for (int y = 1; y < image.height() - 1; ++y) {
        const uint8_t* const in = image.row(y);
        uint8_t* const out = result.row(y);
        for (int x = 0; x < width; ++x) columns[x] = static_cast<uint16_t>(in[x - width] + in[x] + in[x + width]);
        for (int x = 1; x < width - 1; ++x) {
            out[x] =
                static_cast<uint8_t>(function(static_cast<uint16_t>(columns[x - 1] + columns[x] + columns[x + 1])));
        }
    }
    return result;
}

}  // namespace ksr::m1
