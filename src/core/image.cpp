#include "core/image.h"

#include <algorithm>

#include "ksr/image.h"

namespace ksr {
namespace {

constexpr uint32_t kReservedQualityFlags = 0x78000000;
constexpr uint32_t kStrictQualityFlags = 0xFCB6F03F;

// The serialised form: u32 length, then that many bytes (a header, the pixels, some slack), then optionally u32 length
// and the detail record.
constexpr std::string_view kImageMagic = "NIMG";
constexpr size_t kHeaderSize = 64;
constexpr size_t kSlack = 7;

}  // namespace

Result<ImagePtr> ksrImageObjectCreate(uint32_t capacity, uint32_t quality) {
    if (capacity == 0 || (quality & kReservedQualityFlags) != 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    auto image = std::make_shared<KsrImage>();
    image->quality = quality;
    image->pixels.resize(capacity);
    return image;
}

Result<ImagePtr> ksrImageObjectCreate(ByteView pixels, uint32_t rows, uint32_t columns, uint32_t quality) {
    if (rows == 0 || columns == 0 || uint64_t{rows} * columns > pixels.size()) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    const auto size = static_cast<uint32_t>(pixels.size());
    PAL_TRY_ASSIGN(ImagePtr image, ksrImageObjectCreate(size, quality));
    image->rows = rows;
    image->columns = columns;
    image->dataSize = size;
    storeBytes(image->pixels, 0, pixels);
    return image;
}

Result<ImagePtr> ksrImageCopy(const KsrImage& image) {
    return ksrImageObjectCreate(slice(image.pixels, 0, image.dataSize), image.rows, image.columns, image.quality);
}

bool ksrImageObjectIsUsable(const KsrImage& image, bool strict) {
    return (image.quality & (strict ? kStrictQualityFlags : KSR_IMAGE_QUALITY_UNUSABLE)) == 0;
}

void ksrImageFlipHorizontal(KsrImage& image) {
    for (size_t row = 0; row < image.rows; ++row) {
        std::ranges::reverse(image.picture().subspan(row * image.columns, image.columns));
    }
}

void ksrImageFlipVertical(KsrImage& image) {
    const auto line = [&](size_t row) { return image.picture().subspan(row * image.columns, image.columns); };
    for (size_t row = 0; row < image.rows / 2; ++row) std::ranges::swap_ranges(line(row), line(image.rows - 1 - row));
}

void ksrImageInvertGreyscale(KsrImage& image) {
    for (uint8_t& pixel : image.picture()) pixel = static_cast<uint8_t>(~pixel);
}

Bytes ksrImageSerialize(const KsrImage& image) {
    ByteWriter object;
    object.text(kImageMagic).u32(image.rows).u32(image.columns).u32(image.dataSize);
    object.u32(static_cast<uint32_t>(image.pixels.size())).u32(image.quality).u32(image.swipeSpeed);
    object.u32(image.horizontalResolution).u32(image.verticalResolution).padTo(kHeaderSize);
    object.bytes(slice(image.pixels, 0, image.dataSize)).fill(kSlack);

    ByteWriter out;
    out.u32(static_cast<uint32_t>(object.size())).bytes(object.written());
    if (image.detail) out.u32(static_cast<uint32_t>(image.detail->size())).bytes(*image.detail);
    return out.take();
}

Result<ImagePtr> ksrImageDeserialize(ByteView bytes) {
    ByteReader in(bytes);
    ByteReader object(in.bytes(in.u32()));
    const bool isImage = textOf(object.bytes(kImageMagic.size())) == kImageMagic;

    auto image = std::make_shared<KsrImage>();
    image->rows = object.u32();
    image->columns = object.u32();
    image->dataSize = object.u32();
    image->quality = object.skip(sizeof(uint32_t)).u32();  // the spare capacity is not brought back
    image->swipeSpeed = object.u32();
    image->horizontalResolution = object.u32();
    image->verticalResolution = object.u32();
    image->pixels = copyOf(object.seek(kHeaderSize).bytes(image->dataSize));

    if (!in.atEnd()) {
        if (in.u32() != sizeof(ImageDetailRecord)) in.fail();
        image->detail = in.array<sizeof(ImageDetailRecord)>();
    }
    if (!isImage || !in.ok() || !object.ok() || uint64_t{image->rows} * image->columns > image->dataSize) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    return image;
}

}  // namespace ksr
