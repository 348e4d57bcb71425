#include "mss/m3_image.h"

namespace ksr {
namespace {

constexpr uint32_t kGeneralHeaderSize = 36;
constexpr uint32_t kFingerHeaderSize = 14;
constexpr uint32_t kProductId = 0x00B90401;  // CBEFF owner and type
constexpr uint16_t kAcquisitionLevel = 30;
constexpr uint8_t kPixelsPerInch = 1;
constexpr uint8_t kPixelDepth = 8;
constexpr uint8_t kQualityNotReported = 254;
constexpr uint8_t kLiveScanSwipe = 8;
constexpr uint32_t kDefaultResolution = 508;
constexpr uint32_t kInPlaceLowest = 499;  // the resolutions that the engine shrinks by a third
constexpr uint32_t kInPlaceHighest = 509;

struct Resolution {
    uint32_t across;
    uint32_t down;

    // The engine shrinks such an image by a third, which it can do within the record.
    bool allowsWorkInPlace() const {
        return std::min(across, down) >= kInPlaceLowest && std::max(across, down) <= kInPlaceHighest;
    }
};

Resolution resolutionOf(const KsrImage& image) {
    if (image.horizontalResolution == 0 || image.verticalResolution == 0)
        return {kDefaultResolution, kDefaultResolution};
    return {image.horizontalResolution, image.verticalResolution};
}

// What does not fit stays too large for the engine, and is refused there.
uint16_t field(uint32_t value) { return static_cast<uint16_t>(std::min<uint32_t>(value, UINT16_MAX)); }

void writeHeaders(ByteWriter& writer, const KsrImage& image) {
    const auto [across, down] = resolutionOf(image);
    writer.text("FIR").u8(0).text("010").u8(0).u16be(0).u32be(kGeneralHeaderSize + kFingerHeaderSize + image.dataSize);
    writer.u32be(kProductId).u16be(0).u16be(kAcquisitionLevel);  // no device identifier
    writer.u8(1).u8(kPixelsPerInch);                             // one finger
    writer.u16be(field(across))
        .u16be(field(down))
        .u16be(field(across))
        .u16be(field(down));                // of the scan, of the image
    writer.u8(kPixelDepth).u8(0).u16be(0);  // not compressed

    writer.u32be(kFingerHeaderSize + image.dataSize).u8(0).u8(1).u8(1);  // unknown finger, view 1 of 1
    writer.u8(kQualityNotReported).u8(kLiveScanSwipe).u16be(field(image.columns)).u16be(field(image.rows)).u8(0);
}

}  // namespace

Result<Bytes> m3AdapterBuildFingerImageRecord(const KsrImage& image) {
    if (image.dataSize == 0) return palFail(PAL_STATUS_NULL_ARGUMENT);
    const uint64_t pixels = uint64_t{image.rows} * image.columns;
    if (pixels == 0 || pixels > image.dataSize || image.dataSize > image.pixels.size())
        return palFail(PAL_STATUS_FAILED);

    ByteWriter writer;
    writeHeaders(writer, image);
    for (size_t row = image.rows; row-- > 0;) writer.bytes(slice(image.pixels, row * image.columns, image.columns));
    return writer.fill(image.dataSize - static_cast<size_t>(pixels)).take();
}

Result<m3::FeatureSet> m3AdapterExtract(const m3::EngineContext& context, const KsrImage& image, m3::Purpose purpose) {
    PAL_TRY_ASSIGN(Bytes record, m3AdapterBuildFingerImageRecord(image));
    const m3::Outcome<m3::FeatureSet> features =
        resolutionOf(image).allowsWorkInPlace()
            ? m3ExtractFeaturesInPlace(context, record, m3::Format::kAnsiImage, purpose)
            : m3ExtractFeatures(context, record, m3::Format::kAnsiImage, purpose);
    if (!features.ok()) return palFail(PAL_STATUS_FAILED);
    return *features;
}

}  // namespace ksr
