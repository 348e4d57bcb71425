#include "ksr/image.h"

#include "core/bitmap.h"
#include "core/image.h"
#include "ksr/api/exported.h"

using namespace ksr;

namespace {

PalStatus transform(KsrHandle handle, void (&change)(KsrImage&), PalStatus unknownHandle) {
    const ImagePtr image = ksrSafeGetImage(handle);
    if (!image) return palFail(unknownHandle);
    change(*image);
    return PAL_STATUS_SUCCESS;
}

}  // namespace

PalStatus ksrImageCreate(KsrHandle* handle, const uint8_t* pixels, uint32_t size, uint32_t rows, uint32_t columns,
                         uint32_t quality) {
    return exported([&] {
        if (!handle || (!pixels && (rows != 0 || columns != 0))) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(const ImagePtr image, pixels ? ksrImageObjectCreate({pixels, size}, rows, columns, quality)
                                                    : ksrImageObjectCreate(size, quality));
        *handle = ksrSafeAddObject(image).valueOr(0);
        return *handle != 0 ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OUT_OF_MEMORY);
    });
}

uint32_t ksrImageGetRows(KsrHandle image) { return exportedField(ksrSafeGetImage(image), &KsrImage::rows); }

uint32_t ksrImageGetColumns(KsrHandle image) { return exportedField(ksrSafeGetImage(image), &KsrImage::columns); }

uint32_t ksrImageGetDataSize(KsrHandle image) { return exportedField(ksrSafeGetImage(image), &KsrImage::dataSize); }

uint32_t ksrImageGetAllocSize(KsrHandle image) {
    return exportedField(ksrSafeGetImage(image), [](const KsrImage& object) { return object.pixels.size(); });
}

uint32_t ksrImageGetSwipeSpeed(KsrHandle image) { return exportedField(ksrSafeGetImage(image), &KsrImage::swipeSpeed); }

uint32_t ksrImageGetQuality(KsrHandle image) {
    return exportedField(ksrSafeGetImage(image), &KsrImage::quality, KSR_IMAGE_QUALITY_UNUSABLE);
}

uint32_t ksrImageCheckUsability(KsrHandle image, uint32_t strict) {
    return exportedField(ksrSafeGetImage(image),
                         [&](const KsrImage& object) { return ksrImageObjectIsUsable(object, strict != 0); });
}

PalStatus ksrImageGetData(KsrHandle handle, uint8_t* buffer, uint32_t length) {
    return exported([&] {
        if (!buffer) return palFail(PAL_STATUS_NULL_ARGUMENT);
        if (length == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
        const ImagePtr image = ksrSafeGetImage(handle);
        if (!image) return palFail(PAL_STATUS_NOT_INITIALIZED);
        if (length > image->pixels.size()) return palFail(PAL_STATUS_INVALID_PARAMETER);
        std::copy_n(image->pixels.begin(), length, buffer);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrImageFlipHorizontal(KsrHandle image) {
    return exported([&] { return transform(image, ksr::ksrImageFlipHorizontal, PAL_STATUS_INVALID_PARAMETER); });
}

PalStatus ksrImageFlipVertical(KsrHandle image) {
    return exported([&] { return transform(image, ksr::ksrImageFlipVertical, PAL_STATUS_INVALID_PARAMETER); });
}

PalStatus ksrImageInvertGreyscale(KsrHandle image) {
    return exported([&] { return transform(image, ksr::ksrImageInvertGreyscale, PAL_STATUS_NULL_ARGUMENT); });
}

PalStatus ksrImageToBitmapBits(KsrHandle handle, uint8_t* buffer, uint32_t* size) {
    return exported([&] {
        const ImagePtr image = ksrSafeGetImage(handle);
        if (!image) return palFail(PAL_STATUS_NOT_INITIALIZED);
        if (!size) return palFail(PAL_STATUS_NULL_ARGUMENT);
        const uint64_t needed = ksrBmpSize(image->rows, image->columns);
        if (needed > UINT32_MAX) return palFail(PAL_STATUS_SIZE_MISMATCH);
        const uint32_t capacity = std::exchange(*size, static_cast<uint32_t>(needed));
        if (!buffer) return PAL_STATUS_SUCCESS;
        if (capacity < needed) return palFail(PAL_STATUS_SIZE_MISMATCH);
        storeBytes({buffer, capacity}, 0, ksrImageToBmp(*image));
        return PAL_STATUS_SUCCESS;
    });
}
