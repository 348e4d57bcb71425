// Synthetic fingers, for tests and demonstrations: no real person's print is needed or kept.
//
//     const Finger finger(7);
//     const Picture first = finger.impression(1), second = finger.impression(2);  // these two match
//
// The same seeds give the same pixels in every build. A Finger never changes, so any thread may use it. Growing one
// costs several impressions: keep it while it is needed.
#pragma once

#include "sim/fingers/picture.h"

namespace ksr::sim {

// How a finger meets the sensor. The default is centred, upright and clean.
struct Touch {
    float shiftX = 0;    // pixels that the finger lies to the right
    float shiftY = 0;    // and downwards
    float rotation = 0;  // degrees, clockwise
    float stretchX = 1;
    float stretchY = 1;
    float pressure = 0;  // -1 gives thin ridges and 1 thick ones
    float noise = 0;     // the most that a pixel is off, in greys
    uint32_t noiseSeed = 0;

    // An everyday touch: up to 14 pixels off centre, 7 degrees askew and 2.5% stretched, with a little noise.
    static Touch fromSeed(uint32_t seed);
};

// A loop or a whorl at 500 dpi: about 9 pixels a ridge, and some 50 minutiae in the usual window.
class Finger {
public:
    static constexpr int kUsualWidth = 256;
    static constexpr int kUsualHeight = 384;
    // The fingertip is a rounded shape of this size; a larger window shows white around it.
    static constexpr int kSkinWidth = 340;
    static constexpr int kSkinHeight = 500;

    explicit Finger(uint32_t seed);

    Picture impression(uint32_t seed, int width = kUsualWidth, int height = kUsualHeight) const;
    Picture press(const Touch& touch, int width = kUsualWidth, int height = kUsualHeight) const;

private:
    uint32_t seed_;
    Picture ridges_;
};

}  // namespace ksr::sim
