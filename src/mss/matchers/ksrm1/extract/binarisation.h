// From greys to ridges and valleys. A pixel is compared with the mean around it, over a window about one ridge and one
// valley wide: the denser the ridges, the smaller the window.
#pragma once

#include "mss/matchers/ksrm1/image.h"
#include "mss/matchers/ksrm1/parameters.h"

namespace ksr::m1 {

Image m1BinariseLocalMean(const Image& image, int radius);

// The means of one image over the three windows.
struct LocalMeans {
    LocalMeans(const Image& image, const ExtractionParameters& parameters);

    Image dense;
    Image middle;
    Image sparse;
};

// A first guess, from which the density is measured.
Image m1BinariseTwoMeans(const Image& image, const LocalMeans& means);

Image m1BinariseByDensity(const Image& image, const LocalMeans& means, const Image& density,
                          const ExtractionParameters& parameters);

// The share of the finger's pixels, 0 to 255, that lie on the edge of a ridge: around each pixel, and in all.
Image m1RidgeEdgeDensity(const Image& binary, const Image& orientation, const Image& mask, int radius);
uint8_t m1BoundaryDensity(const Image& binary, const Image& mask);

// Removes specks and leaves a white border.
Image m1Majority3x3(const Image& binary);

}  // namespace ksr::m1
