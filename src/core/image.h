// The image object: 8-bit grey pixels with what the imager found out about them.
#pragma once

#include <optional>

#include "core/handle_table.h"
#include "pal/bytes.h"
#include "pal/secret.h"

namespace ksr {

// How the reconstruction went, for whoever tunes a sensor.
using ImageDetailRecord = std::array<uint8_t, 224>;

// Which capture of a device an image was made from: the number that the library gave that capture, unique in the
// process, and the digest that the sensor made of it, which is zeros on a sensor that enciphers no capture.
struct KsrCaptureStamp {
    uint64_t number = 0;
    SecretArray<32> digest;
};

// It has no lock: the imager writes it before anybody has its handle, and then it belongs to the holder.
// Whoever fills it keeps rows * columns <= dataSize <= pixels.size().
struct KsrImage final : KsrObject {
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_IMAGE;

    // The rows * columns pixels of the picture.
    ByteView picture() const { return slice(pixels, 0, size_t{rows} * columns); }
    ByteSpan picture() { return mutableSlice(pixels, 0, size_t{rows} * columns); }

    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t dataSize = 0;  // 0 in an image that waits to be filled
    uint32_t quality = 0;   // flags; see ksrImageObjectIsUsable
    uint32_t swipeSpeed = 0;
    uint32_t horizontalResolution = 0;  // pixels per inch; 0 when unknown
    uint32_t verticalResolution = 0;
    std::optional<ImageDetailRecord> detail;
    // Of the swipe that it was made from, which counts as the sensor's own capture while no later one has replaced it.
    // None in an image that came from anywhere else, its copies included.
    std::optional<KsrCaptureStamp> capture;
    Bytes pixels;  // its size is the allocated size
};

using ImagePtr = std::shared_ptr<KsrImage>;

inline ImagePtr ksrSafeGetImage(KsrHandle handle) { return ksrSafeGetObject<KsrImage>(handle); }

// A copy of the given pixels. PAL_STATUS_INVALID_PARAMETER for no pixels, a geometry that they do not fill, or
// quality flags that are reserved.
Result<ImagePtr> ksrImageObjectCreate(ByteView pixels, uint32_t rows, uint32_t columns, uint32_t quality);
// An image with room for `capacity` pixels and no picture yet.
Result<ImagePtr> ksrImageObjectCreate(uint32_t capacity, uint32_t quality = 0);
// Pixels, geometry and quality only.
Result<ImagePtr> ksrImageCopy(const KsrImage& image);

bool ksrImageObjectIsUsable(const KsrImage& image, bool strict);

void ksrImageFlipHorizontal(KsrImage& image);
void ksrImageFlipVertical(KsrImage& image);
void ksrImageInvertGreyscale(KsrImage& image);

// The whole object as bytes, and back.
Bytes ksrImageSerialize(const KsrImage& image);
Result<ImagePtr> ksrImageDeserialize(ByteView bytes);

}  // namespace ksr
