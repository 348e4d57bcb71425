// Grey pictures as 8-bit Windows bitmaps. Rows go out in their stored order, so a viewer shows the first at the bottom.
#pragma once

#include <string>

#include "core/image.h"

namespace ksr {

enum class BitmapPalette { Plain, Inverted };

uint64_t ksrBmpSize(uint32_t rows, uint32_t columns);

// The two parts of a bitmap: what comes before its pixels, and the whole rows of `pixels`, each padded.
Bytes ksrBmpHeader(uint32_t rows, uint32_t width, BitmapPalette palette = BitmapPalette::Plain);
Bytes ksrBmpRows(ByteView pixels, uint32_t width);

// The whole rows of `width` bytes that `pixels` holds, as a bitmap.
Bytes ksrRawToBmp(ByteView pixels, uint32_t width, BitmapPalette palette = BitmapPalette::Plain);
inline Bytes ksrImageToBmp(const KsrImage& image) { return ksrRawToBmp(image.picture(), image.columns); }

// PAL_STATUS_FAILED when the file cannot be written.
PalStatus ksrImageSaveBmp(const KsrImage& image, const std::string& path);
// Writes no file when there is not one whole row.
PalStatus ksrRawSaveBmp(ByteView pixels, uint32_t width, const std::string& path);

}  // namespace ksr
