#include "mss/matchers/ksrqz/extract/capture_device.h"
#include "mss/matchers/ksrqz/format.h"
#include "mss/matchers/ksrqz/records/standard.h"
#include "mss/matchers/ksrqz/records/standard_layout.h"

namespace ksr::m3 {
namespace {

using namespace standard;

constexpr size_t kLengthOffset = 8;
constexpr int kImageMargin = 8;
constexpr int kLastFingerPosition = 10;
constexpr int kLastViewNumber = 15;
constexpr uint8_t kSwipeImpression = 8;
constexpr uint16_t kCompactRecordArea = 0x0101;
constexpr size_t kAreaHeaderSize = 4;

bool areValid(const StandardExportOptions& options) {
    return options.fingerPosition >= 0 && options.fingerPosition <= kLastFingerPosition && options.viewNumber >= 0 &&
           options.viewNumber <= kLastViewNumber && isValidResolution(options.resolution) &&
           isValidImageSize({options.width.value_or(kSmallestImageSide), options.height.value_or(kSmallestImageSide)});
}

// With their positions in pixels of the whole image.
Minutiae minutiaeInPixels(const FingerView& view, Point resolution) {
    Minutiae minutiae = view.minutiae;
    for (MinutiaRecord& minutia : minutiae) {
        const Point units = minutia.position + view.origin;
        minutia.position = {divideRounded(units.x * resolution.x, kUnitsPerCentimetre),
                            divideRounded(units.y * resolution.y, kUnitsPerCentimetre)};
    }
    return minutiae;
}

uint16_t imageSide(std::optional<int> given, int largestCoordinate) {
    return static_cast<uint16_t>(
        given.value_or(std::clamp(largestCoordinate + kImageMargin, kSmallestImageSide, kLargestCoordinate)));
}

// With room for the record's length.
void writeGeneralHeader(ByteWriter& writer, Dialect dialect, SensorKindCode sensorKind, Point largest,
                        const StandardExportOptions& options) {
    writer.u32be(kMagic).u32be(kEdition);
    if (dialect == Dialect::kAnsi) {
        writer.fill(2).u32be(options.productId != 0 ? options.productId : kEngineOwner << 16);
    } else {
        writer.fill(4);
    }
    writer.u16be(sensorKind).u16be(imageSide(options.width, largest.x)).u16be(imageSide(options.height, largest.y));
    writer.u16be(static_cast<uint16_t>(options.resolution.x)).u16be(static_cast<uint16_t>(options.resolution.y));
    writer.u8(1).u8(0);  // one finger view; reserved
}

void writeViewHeader(ByteWriter& writer, const FingerView& view, const StandardExportOptions& options) {
    writer.u8(static_cast<uint8_t>(options.fingerPosition));
    writer.u8(static_cast<uint8_t>(options.viewNumber << 4 | (isSwipeSensor(view.sensorKind) ? kSwipeImpression : 0)));
    writer.u8(std::min<uint8_t>(view.fingerQuality, kBestQuality)).u8(static_cast<uint8_t>(view.minutiae.size()));
}

void writeMinutia(ByteWriter& writer, Dialect dialect, const MinutiaRecord& minutia) {
    const Angle direction = convertAngle(minutia.angle);
    writer.u16be(static_cast<uint16_t>(static_cast<int>(minutia.type) << kCoordinateBits | minutia.position.x));
    writer.u16be(static_cast<uint16_t>(minutia.position.y));
    writer.u8(dialect == Dialect::kIso ? direction : static_cast<uint8_t>(roundedShift(direction * kAnsiFullTurn, 8)));
    writer.u8(static_cast<uint8_t>(std::min(roundedShift<int>(minutia.quality, 1), kBestQuality)));
}

void writeExtendedData(ByteWriter& writer, ByteView compactRecord) {
    const auto size = static_cast<uint16_t>(compactRecord.size());
    writer.u16be(size == 0 ? 0 : size + kAreaHeaderSize);
    if (size != 0) writer.u16be(kCompactRecordArea).u16be(size).bytes(compactRecord);
}

Outcome<Bytes> writeRecord(const FingerView& view, const Outcome<Bytes>& compactRecord, Dialect dialect,
                           const StandardExportOptions& options) {
    if (!areValid(options)) return Status::kInvalidArgument;
    M3_TRY(compactRecord.status());
    const Minutiae minutiae = minutiaeInPixels(view, options.resolution);
    const Point largest = boundsOf(minutiae).high;
    if (std::max(largest.x, largest.y) > kLargestCoordinate) return Status::kInvalidArgument;

    ByteWriter writer;
    writeGeneralHeader(writer, dialect, view.sensorKind, largest, options);
    writeViewHeader(writer, view, options);
    for (const MinutiaRecord& minutia : minutiae) writeMinutia(writer, dialect, minutia);
    writeExtendedData(writer, *compactRecord);

    // No record comes near 64 KB, so the high half of ISO's length stays 0.
    storeU16be(writer.written(), kLengthOffset + (dialect == Dialect::kIso ? 2 : 0),
               static_cast<uint16_t>(writer.size()));
    return writer.take();
}

FingerView rotated(FingerView view, Angle rotation) {
    rotateMinutiae(view.minutiae, rotation);
    return view;
}

}  // namespace

Outcome<Bytes> writeStandardRecord(const FeatureSet& features, StandardFormat format,
                                   const StandardExportOptions& options, const BodyCipher& cipher) {
    const FingerView view = rotated(features.view, options.rotation);
    return writeRecord(view, format.extended ? m3WriteCompactView(view, std::nullopt, cipher) : Bytes{}, format.dialect,
                       options);
}

Outcome<Bytes> writeStandardRecord(const Template& stored, StandardFormat format, const StandardExportOptions& options,
                                   const BodyCipher& cipher) {
    if (stored.views.empty()) return Status::kInternalError;
    return writeRecord(rotated(stored.views.front(), options.rotation),
                       format.extended ? m3WriteCompactTemplate(stored, std::nullopt, cipher) : Bytes{}, format.dialect,
                       options);
}

}  // namespace ksr::m3
