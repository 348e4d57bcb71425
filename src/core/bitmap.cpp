#include "core/bitmap.h"

#include "pal/file.h"

namespace ksr {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kGreys = 256;
constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * kGreys;
constexpr uint16_t kPlanes = 1;
constexpr uint16_t kBitsPerPixel = 8;
constexpr uint32_t kUncompressed = 0;

uint32_t rowPadding(uint32_t columns) { return (4 - columns % 4) % 4; }

PalStatus save(ByteView bitmap, const std::string& path) {
    return palFileWriteAll(path, bitmap) == PAL_STATUS_SUCCESS ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_FAILED);
}

}  // namespace

uint64_t ksrBmpSize(uint32_t rows, uint32_t columns) {
    return kPixelOffset + (uint64_t{columns} + rowPadding(columns)) * rows;
}

Bytes ksrBmpHeader(uint32_t rows, uint32_t width, BitmapPalette palette) {
    const auto size = static_cast<uint32_t>(ksrBmpSize(rows, width));

    ByteWriter out;
    out.text("BM").u32(size).u32(0).u32(kPixelOffset);
    out.u32(kInfoHeaderSize).u32(width).u32(rows).u16(kPlanes).u16(kBitsPerPixel);
    out.u32(kUncompressed).u32(size - kPixelOffset).padTo(kFileHeaderSize + kInfoHeaderSize);
    for (uint32_t index = 0; index < kGreys; ++index) {
        const auto grey = static_cast<uint8_t>(palette == BitmapPalette::Inverted ? ~index : index);
        out.u8(grey).u8(grey).u8(grey).u8(0);
    }
    return out.take();
}

Bytes ksrBmpRows(ByteView pixels, uint32_t width) {
    ByteWriter out;
    for (ByteReader in(pixels); width != 0 && in.remaining() >= width;)
        out.bytes(in.bytes(width)).fill(rowPadding(width));
    return out.take();
}

Bytes ksrRawToBmp(ByteView pixels, uint32_t width, BitmapPalette palette) {
    const auto rows = static_cast<uint32_t>(width == 0 ? 0 : pixels.size() / width);
    return ByteWriter().bytes(ksrBmpHeader(rows, width, palette)).bytes(ksrBmpRows(pixels, width)).take();
}

PalStatus ksrImageSaveBmp(const KsrImage& image, const std::string& path) { return save(ksrImageToBmp(image), path); }

PalStatus ksrRawSaveBmp(ByteView pixels, uint32_t width, const std::string& path) {
    if (width == 0 || pixels.size() < width) return PAL_STATUS_SUCCESS;
    return save(ksrRawToBmp(pixels, width), path);
}

}  // namespace ksr
