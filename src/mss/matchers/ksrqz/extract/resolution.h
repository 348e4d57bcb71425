// Stage 2: brings an image to about 333 pixels per inch and cuts it to its central 256 x 400 pixels.
#pragma once

#include "mss/matchers/ksrqz/extract/image_record.h"
#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

struct NormalisedImage {
    WorkingImage image;
    Point crop;          // working pixels that were cut off at the left and at the top
    int resolution = 0;  // nominally 1.5 times the working resolution; see toFeatureUnits
};

// Makes the working image at the start of `buffer`, which must also have room for three bytes a block. The source may
// lie inside the buffer if its resolution is above 333.
//
// kBadImageRecord for an image without pixels, kTooLittleFingerprint below 32 x 32, kInternalError for too little room.
Outcome<NormalisedImage> normaliseResolution(const FingerImage& source, std::span<uint8_t> buffer);

}  // namespace ksr::m3
