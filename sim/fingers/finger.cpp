#include "sim/fingers/finger.h"

#include "sim/fingers/plane.h"
#include "sim/fingers/random.h"
#include "sim/fingers/ridges.h"

namespace ksr::sim {
namespace {

constexpr float kRidgeGrey = 40;
constexpr float kValleyGrey = 225;
constexpr float kPaper = 255;

// How firmly a place, given from the centre of the skin, lies on the sensor: 1 inside, fading to 0 at the outline.
float contactAt(Complex place) {
    constexpr float kEdgeSteepness = 5;
    const float x = place.x / (Finger::kSkinWidth / 2);
    const float y = place.y / (Finger::kSkinHeight / 2);
    return std::clamp((1 - x * x * x * x - y * y * y * y) * kEdgeSteepness, 0.0f, 1.0f);
}

// Pressure moves the level at which ridge turns into valley; the S-curve flattens both as the sensor's surface does.
float greyOfSkin(float level, float pressure) {
    const float open = std::clamp(level / kPaper - pressure / 4, 0.0f, 1.0f);
    return kRidgeGrey + (kValleyGrey - kRidgeGrey) * open * open * (3 - 2 * open);
}

}  // namespace

Touch Touch::fromSeed(uint32_t seed) {
    Random random(~uint64_t{seed});
    return {.shiftX = random.within(14),
            .shiftY = random.within(14),
            .rotation = random.within(7),
            .stretchX = 1 + random.within(0.025f),
            .stretchY = 1 + random.within(0.025f),
            .pressure = random.within(0.5f),
            .noise = random.between(6, 16),
            .noiseSeed = seed};
}

Finger::Finger(uint32_t seed) : seed_(seed), ridges_(growRidges(seed, kSkinWidth, kSkinHeight)) {}

Picture Finger::impression(uint32_t seed, int width, int height) const {
    return press(Touch::fromSeed(seed), width, height);
}

Picture Finger::press(const Touch& touch, int width, int height) const {
    Random random(uint64_t{seed_} << 32 | touch.noiseSeed);
    const Complex centre{width / 2 + touch.shiftX, height / 2 + touch.shiftY};
    const Complex upright = turnBy(-touch.rotation * kFullTurn / 360);

    Picture picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Complex place = Complex{(x - centre.x) / touch.stretchX, (y - centre.y) / touch.stretchY} * upright;
            const float level = greyAt(ridges_, place.x + kSkinWidth / 2, place.y + kSkinHeight / 2);
            const float grey = kPaper + (greyOfSkin(level, touch.pressure) - kPaper) * contactAt(place);
            picture.at(x, y) = static_cast<uint8_t>(std::clamp(grey + random.within(touch.noise), 0.0f, kPaper));
        }
    }
    return picture;
}

}  // namespace ksr::sim
