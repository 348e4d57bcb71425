#include "mss/matchers/ksrqz/format.h"
#include "mss/matchers/ksrqz/records/standard.h"
#include "mss/matchers/ksrqz/records/standard_layout.h"

namespace ksr::m3 {
namespace {

using namespace standard;

// Some writers pad the version with a zero. Later editions have another layout.
constexpr uint32_t kZeroPaddedEdition = 0x30323000;

struct GeneralHeader {
    Dialect dialect;
    uint32_t productId = 0;
    uint16_t equipment = 0;
    Point resolution;
    int viewCount = 0;
};

// A finger view, split into its parts.
struct ViewRecord {
    uint8_t fingerPosition;
    uint8_t viewNumber;
    uint8_t fingerQuality;
    ByteView minutiae;
    ByteView extendedData;
};

uint32_t readRecordLength(ByteReader& reader, Dialect dialect) {
    const uint16_t shortLength = dialect == Dialect::kAnsi ? reader.u16be() : 0;
    return shortLength != 0 ? shortLength : reader.u32be();
}

Outcome<GeneralHeader> readGeneralHeader(ByteReader& reader, Dialect dialect, uint32_t defaultProductId) {
    const size_t available = reader.remaining();
    if (reader.u32be() != kMagic) return Status::kBadMinutiaeRecord;
    const uint32_t version = reader.u32be();
    if (version != kEdition && version != kZeroPaddedEdition) return Status::kBadMinutiaeRecord;
    if (readRecordLength(reader, dialect) > available) return Status::kBadMinutiaeRecord;

    GeneralHeader header{dialect};
    header.productId = dialect == Dialect::kAnsi ? reader.u32be() : defaultProductId;
    header.equipment = reader.u16be();
    const Point imageSize{reader.u16be(), reader.u16be()};
    header.resolution = {reader.u16be(), reader.u16be()};
    header.viewCount = reader.u8();
    if (!reader.skip(1).ok()) return Status::kMoreData;
    if (!isValidImageSize(imageSize) || !isValidResolution(header.resolution)) return Status::kBadMinutiaeRecord;
    return header;
}

ViewRecord readViewRecord(ByteReader& reader) {
    return {reader.u8(), static_cast<uint8_t>(reader.u8() >> 4), reader.u8(), reader.bytes(reader.u8() * kMinutiaSize),
            reader.bytes(reader.u16be())};
}

bool isSelected(const ViewRecord& record, const StandardImportOptions& options) {
    if (!options.fingerPosition) return true;
    return record.fingerPosition == *options.fingerPosition &&
           options.viewNumber.value_or(record.viewNumber) == record.viewNumber;
}

Outcome<MinutiaRecord> readMinutia(ByteReader& reader, const GeneralHeader& header) {
    const auto toUnits = [](int field, int resolution) {
        return divideRounded((field & kLargestCoordinate) * kUnitsPerCentimetre, resolution);
    };
    const uint16_t typeAndX = reader.u16be();
    const uint16_t y = reader.u16be();
    const int direction = reader.u8();
    const int quality = reader.u8();
    if (quality > kBestQuality) return Status::kBadMinutiaeRecord;

    return MinutiaRecord{
        .position = {toUnits(typeAndX, header.resolution.x), toUnits(y, header.resolution.y)},
        .angle = convertAngle(header.dialect == Dialect::kIso ? direction
                                                              : divideRounded(direction * kFullTurn, kAnsiFullTurn)),
        .quality = static_cast<uint8_t>(2 * quality),
        .type = static_cast<MinutiaType>(typeAndX >> kCoordinateBits)};
}

// A standard record has no foreground, so the rectangle around the minutiae stands in for it.
void fitIntoWindow(FingerView& view) {
    view.origin = boundsOf(view.minutiae).low;
    shiftMinutiae(view.minutiae, view.origin * -1);
    view.minutiae.eraseIf([](const MinutiaRecord& minutia) {
        return minutia.position.x > kWindowWidth || minutia.position.y > kWindowHeight;
    });

    const Point largest = boundsOf(view.minutiae).high;
    view.foregroundArea = static_cast<uint32_t>(largest.x * largest.y);
    const int lastColumn = std::min(divideRounded(largest.x, kMapCellSize), kMapColumns - 1);
    const int lastRow = std::min(divideRounded(largest.y, kMapCellSize), kMapRows - 1);
    std::fill_n(view.foreground.begin(), lastRow + 1, mapRowSpanning(0, lastColumn));
}

Outcome<FingerView> readStandardView(const ViewRecord& record, const GeneralHeader& header, Purpose purpose,
                                     Angle rotation) {
    FingerView view;
    if (header.productId >> 16 == kEngineOwner) {
        if (header.equipment & 0x0F00) return Status::kBadMinutiaeRecord;
        view.sensorKind = static_cast<SensorKindCode>(header.equipment);
    }
    view.fingerQuality = record.fingerQuality;
    view.purpose = purpose & kForEverything;
    if (view.purpose == 0) return Status::kPurposeNotAllowed;

    for (ByteReader reader(record.minutiae); !reader.atEnd() && !view.minutiae.full();) {
        const Outcome<MinutiaRecord> minutia = readMinutia(reader, header);
        M3_TRY(minutia.status());
        view.minutiae.append(*minutia);
    }
    rotateMinutiae(view.minutiae, rotation);
    fitIntoWindow(view);
    return view;
}

// From the first area of the extended data, whatever its type.
Outcome<FingerView> readExtendedView(const ViewRecord& record, ViewRole role, Purpose purpose, Angle rotation,
                                     const BodyCipher& cipher) {
    ByteReader reader(record.extendedData);
    const ByteView compactRecord = reader.bytes(reader.skip(2).u16be());
    if (!reader.ok()) return Status::kMoreData;
    const Outcome<FingerView> stored = m3ReadCompactView(compactRecord, role, purpose, cipher);
    M3_TRY(stored.status());
    FingerView view = *stored;
    rotateMinutiae(view.minutiae, rotation);
    return view;
}

}  // namespace

Outcome<Template> readStandardRecord(ByteView record, StandardFormat format, ViewRole role, Purpose purpose,
                                     const StandardImportOptions& options, const BodyCipher& cipher) {
    ByteReader reader(record);
    const Outcome<GeneralHeader> header = readGeneralHeader(reader, format.dialect, options.productId);
    M3_TRY(header.status());
    if (header->viewCount == 0) return Template{};

    for (int i = 0; i < header->viewCount; ++i) {
        const ViewRecord viewRecord = readViewRecord(reader);
        if (!reader.ok()) return Status::kMoreData;
        if (!isSelected(viewRecord, options) || (format.extended && viewRecord.extendedData.empty())) continue;

        const Outcome<FingerView> view = format.extended
                                             ? readExtendedView(viewRecord, role, purpose, options.rotation, cipher)
                                             : readStandardView(viewRecord, *header, purpose, options.rotation);
        M3_TRY(view.status());
        Template taken;
        taken.views.append(*view);
        computeViewGeometry(taken.views[0]);
        return taken;
    }
    return Status::kNoFingerView;
}

}  // namespace ksr::m3
