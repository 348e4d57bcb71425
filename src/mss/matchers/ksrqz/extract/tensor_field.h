// Stage 7: the structure tensor of the phase image, which tells parallel ridges from places where they end or fork.
//
// It has a grid of its own: its filters look backwards along the stream of pixels, so the tensor at (k, j) describes
// the pixel (k - 1, j + 2). It also goes on below the image, where it fades to zero.
#pragma once

#include <array>

#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

// Smoothed products of the gradient's components.
struct Tensor {
    int32_t xx = 0;
    int32_t xy = 0;
    int32_t yy = 0;
};

// How parallel the ridges are, from 0 to 128.
struct Coherence {
    int32_t point;
    int32_t smoothed;  // over 3 x 3 places, at half the scale
    int32_t average;   // of the smoothed values in a group of up to 5 x 5 places
};

// Large: one is allocated for each extraction, before the first stage.
class TensorField {
public:
    static constexpr Point kToImage{-1, 2};
    // Orientation and coherence are judged for a place when the rows this far below it are known.
    static constexpr int kLookAhead = 13;

    void compute(const WorkingImage& phase);

    int width() const { return width_; }
    // The rows from here on have no gradient of their own.
    int validRows() const { return validRows_; }

    Tensor at(Point place) const { return atStep(place.y * width_ + place.x); }

    // The ridge normal around a place, below the half turn, from every second tensor of a square of 25 x 25.
    Angle orientationAround(Point place) const;

    Coherence coherenceAt(Point place) const;

private:
    static constexpr int kMostSteps = kMostColumns * (kMostRows + kLookAhead + 1);
    using Plane = std::array<int16_t, kMostSteps>;

    Tensor atStep(int step) const { return step < 0 ? Tensor{} : Tensor{xx_[step], xy_[step], yy_[step]}; }
    void sampleOrientations(int rows);
    int32_t smoothedCoherence(int step) const;

    int width_;
    int validRows_;
    Plane xx_;
    Plane xy_;
    Plane yy_;
    // Doubled-angle vectors at the places whose coordinates are both even.
    std::array<std::array<int8_t, 2>, kMostSteps / 4> orientations_;
};

}  // namespace ksr::m3
