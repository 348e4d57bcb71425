// The sensing front of a swipe sensor: a picture and a motion become the lines that the chip would send.
//
//     const SwipeSensor sensor(58);
//     const Bytes lines = sensor.swipe(Finger(7).impression(1), {.speeds = {0.8F, 1.2F}});
//
// It has a main row and, 8 rows of 50 um away, an auxiliary row of 64 pixels. A SwipeSensor never changes, so any
// thread may use it, and the same arguments give the same bytes.
#pragma once

#include "sim/fingers/picture.h"
#include "sim/swipe/motion.h"
#include "sim/swipe/wiring.h"

namespace ksr::sim {

// How long the chip takes to read one line, in microseconds, unless the host sets another time.
inline constexpr uint32_t kSorvixLineTime = 333;
inline constexpr uint32_t kPelmoLineTime = 200;

class SwipeSensor {
public:
    // `bitDepth` is 4 or 8. A `lineSize` of 0 is the natural one: 272 or 144 bytes for 200 pixels, and 272 or 140 on a
    // Pelmo chip. Any other pads each line with zeros or cuts it. `patternSpread` is the most, in greys, by which the
    // resting level of one element lies off that of the others. Throws for a flex id that no sensor has.
    explicit SwipeSensor(uint32_t flexId, uint32_t bitDepth = 8, size_t lineSize = 0, float patternSpread = 2);

    int width() const { return static_cast<int>(wiring_.main.elements.size()); }
    size_t lineSize() const { return lineSize_; }
    uint32_t lineTime() const { return wiring_.pelmo ? kPelmoLineTime : kSorvixLineTime; }  // us

    // The data of the reply to GET_CONFIGURATION. A Pelmo chip's is {u32 address, u32 words, sequence program}.
    Bytes registerBlock() const;

    // With no finger on the sensor, as for a baseline.
    Bytes bareLines(size_t count, uint32_t noiseSeed = 0, uint16_t firstCounter = 0) const;

    // The middle of the picture passes over the middle of the sensor. Lines are counted from 0.
    Bytes swipe(const Picture& picture, const Motion& motion = {}) const;

private:
    Wiring wiring_;
    uint32_t bitDepth_;
    size_t lineSize_;
    float patternSpread_;
};

}  // namespace ksr::sim
