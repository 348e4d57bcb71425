/*
 * Turns a capture's set-up into the items of a capture file and back, and runs a recorded capture
 * through the imager again. Writing puts out sensor facts, calibration, baselines, stored length
 * and at the end the sensor data through one writer, and stops at the first failure. Reading looks
 * items up by their kind and puts a default in place of an absent one. On both sides the
 * firmware's major version decides which baseline items are used. Making an image from a file name
 * is loading, reading and replaying, each step working on the result of the one before.
 */
#include "ids/capture_file.h"

#include "ids/swipe.h"
#include "scs/calibration/results_codec.h"

namespace ksr {
namespace {

// Firmware before this keeps its baselines in rows of a fixed number and size.
constexpr uint8_t kFirstMajorWithPlainBaseline = 5;
constexpr uint16_t kBaselineRowCount = 20;
constexpr uint16_t kBaselineRowLength = 320;

constexpr uint32_t kUnrecordedSwipeDirection = 2;
constexpr uint32_t kUnrecordedBaselineVariance = 20;
constexpr uint32_t kReplayImageCapacity = 0x15000;

// Rounds the length up to a multiple of four and fills with zeros: 5 bytes become (5 + 3) / 4 * 4
// = 8, 8 stay 8, and an empty block stays empty.
Bytes inWholeWords(ByteView bytes) { return ByteWriter().bytes(bytes).padTo((bytes.size() + 3) / 4 * 4).take(); }

// `count` rows of `from` bytes as rows of `to`, cut or filled up with zeros.
Bytes resizedRows(ByteView rows, size_t count, size_t from, size_t to) {
    ByteReader in(rows);
    ByteWriter out;
    for (size_t row = 1; row <= count; ++row) {
        const ByteView bytes = in.bytes(from);
        // padTo counts from the start of the output and not of the row, hence row * to and a loop
        // that begins at 1. With `from` 4 and `to` 6, row 2 starts at offset 6 and is filled up to
        // 12; with `from` 8 and `to` 6 the last two bytes of each row are dropped.
        out.bytes(bytes.first(std::min(bytes.size(), to))).padTo(row * to);
    }
    return out.take();
}

// Row count and row length are fixed here, whatever the block's own are; elementSize is only the
// stride at which the source is read. A block without data is marked as not filled, which is what
// recordedBlock goes by when it reads the item back.
FclRows fixedRowsOf(const ScsDataBlock& block) {
    return {kBaselineRowCount, kBaselineRowLength,
            resizedRows(block.data, kBaselineRowCount, block.elementSize, kBaselineRowLength), !block.data.empty()};
}

// Without `lineSize` the rows are as long as the lines.
ScsDataBlock recordedBlock(const CaptureFile& file, FclItemKind kind, uint32_t lineSize = UINT32_MAX) {
    // An absent item gives rows without data, so it ends as the same empty block as one that is
    // marked unfilled.
    const FclRows rows = fclFileGetStoredItem<FclRows>(file, kind).valueOr({});
    if (!rows.filled || rows.data.empty()) return {};
    // Rows are only ever narrowed: of 320 bytes a lineSize of 144 leaves 144, while a lineSize of
    // 400 leaves all 320.
    const uint32_t size = std::min<uint32_t>(lineSize, rows.length);
    return {
        .elementCount = rows.count, .elementSize = size, .data = resizedRows(rows.data, rows.count, rows.length, size)};
}

PalStatus writeCalibration(const CalResults& results, CaptureFileWriter& writer) {
    PAL_TRY(fclItemWrite(writer, {FclItemKind::Calibration, calResultsGetBlob(results)}));
    PAL_TRY_ASSIGN(const CalPackedWords packed, calResultsPack(results));
    FclCalibrationWords item{packed.isDefault, packed.outcome};
    // Each word is stored with its index, though readCalibration takes the words in the order in
    // which they stand.
    for (uint32_t index = 0; index < packed.words.size(); ++index) item.words.push_back({index, packed.words[index]});
    return fclItemWrite(writer, {FclItemKind::PackedCalibration, item});
}

PalStatus writeBaselines(const ScsBaselineSet& baselines, uint8_t major, CaptureFileWriter& writer) {
    const ScsDataBlock& prepared = baselines.prepared;
    // Older firmware gets both row items even for empty blocks, since the filled mark tells them
    // apart. Newer firmware gets the prepared baseline alone, and no item at all when that is
    // empty.
    if (major < kFirstMajorWithPlainBaseline) {
        PAL_TRY(fclItemWrite(writer, {FclItemKind::BaselineRows, fixedRowsOf(baselines.lines)}));
        return fclItemWrite(writer, {FclItemKind::PreparedRows, fixedRowsOf(prepared)});
    }
    if (prepared.data.empty()) return PAL_STATUS_SUCCESS;
    // Count and size have to fit 16 bits, as the casts drop anything above.
    const FclRows rows{static_cast<uint16_t>(prepared.elementCount), static_cast<uint16_t>(prepared.elementSize),
                       prepared.data};
    return fclItemWrite(writer, {FclItemKind::PreparedBlock, rows});
}

// The blob has everything; the packed words only the chosen values.
PalStatus readCalibration(const CaptureFile& file, ScsCaptureInfo& info) {
    const auto blob = fclFileGetStoredItem<Bytes>(file, FclItemKind::Calibration);
    const auto item = fclFileGetStoredItem<FclCalibrationWords>(file, FclItemKind::PackedCalibration);
    // Having neither item is no error: info.calibration stays null, and the writer in turn writes
    // nothing for a null one.
    if (!blob.ok() && !item.ok()) return PAL_STATUS_SUCCESS;

    // Built from the sensor's ids and the capture parameters, so `info` has to be filled in before
    // this is called.
    const CalSettings settings{info.flexId, info.params.soClock, info.params.swipeSpeed, info.params.bitDepth};
    info.calibration = calResultsCreate(scsChipFamilyLookup(info.productId), settings);
    if (blob.ok()) return calResultsSetBlob(*info.calibration, *blob);
    // Reached only without a blob, and then the check at the top has made sure that `item` holds a
    // value.
    CalPackedWords packed{item->isDefault != 0, item->outcome};
    for (const auto& word : item->words) packed.words.push_back(word.value);
    return calResultsUnpack(*info.calibration, packed);
}

void readBaselines(const CaptureFile& file, ScsCaptureInfo& info) {
    // Needs info.version to be set. The reader sets it even for a file without a Sensor item, from
    // the default FclSensor.
    if (info.version->major < kFirstMajorWithPlainBaseline) {
        info.baselines.lines = recordedBlock(file, FclItemKind::BaselineRows, info.params.lineSize);
        info.baselines.prepared = recordedBlock(file, FclItemKind::PreparedRows, info.params.lineSize);
    } else {
        info.baselines.prepared = recordedBlock(file, FclItemKind::PreparedBlock);
    }
}

}  // namespace

PalStatus idsFileWriteCaptureHeader(const RecordedCapture& capture, CaptureFileWriter& writer) {
    using enum FclItemKind;
    const ScsCaptureInfo& info = capture.info;
    const ScsCaptureParams& params = info.params;
    // With no version known, the default one goes into the file and also picks the baseline layout
    // further down.
    const ScsFirmwareVersion version = info.version.value_or(ScsFirmwareVersion());
    const FclItem setUp[] = {
        {Sensor, FclSensor{info.time, info.flexId, info.sensorType, info.vendorId, info.productId, version}},
        {SwipeDirection, capture.swipeDirection},
        {BaselineVariance, info.baselineVariance},
        {ImagerParams, info.imagerParams},
        {RegisterBlock, inWholeWords(info.registerBlock)},
        {GetPrintParams, params.getPrintParams},
        {RegisterView, inWholeWords(info.registerView)},
        {Timing, FclTiming{params.lineTime, params.swipeSpeed, static_cast<uint16_t>(params.soClock)}},
    };
    for (const FclItem& item : setUp) PAL_TRY(fclItemWrite(writer, item));
    if (info.calibration) PAL_TRY(writeCalibration(*info.calibration, writer));
    PAL_TRY(writeBaselines(info.baselines, version.major, writer));
    PAL_TRY(fclItemWrite(writer, {StoredLength, capture.storedLength}));
    // A live recording comes here with no data and a stored length of 0; CaptureRecorder adds the
    // bytes afterwards.
    return fclItemWrite(writer, {SensorData, FclSensorData{static_cast<uint16_t>(params.lineSize),
                                                           static_cast<uint16_t>(params.bitDepth), capture.data}});
}

Result<RecordedCapture> idsFileReadCaptureHeader(const CaptureFile& file) {
    using enum FclItemKind;
    // The type of `absent` also selects the type that is looked up. That is why the default for
    // StoredLength is spelled uint32_t{0}: a plain 0 would ask for an int.
    const auto recorded = [&]<class Value>(FclItemKind kind, Value absent) {
        return fclFileGetStoredItem<Value>(file, kind).valueOr(std::move(absent));
    };
    const FclSensor sensor = recorded(Sensor, FclSensor());
    const FclTiming timing = recorded(Timing, FclTiming());
    FclSensorData lines = recorded(SensorData, FclSensorData());

    RecordedCapture capture{.info = {.time = sensor.time,
                                     .flexId = sensor.flexId,
                                     .sensorType = static_cast<uint8_t>(sensor.sensorType),
                                     .vendorId = static_cast<uint16_t>(sensor.vendorId),
                                     .productId = static_cast<uint16_t>(sensor.productId),
                                     .version = sensor.version,
                                     .registerBlock = recorded(RegisterBlock, Bytes()),
                                     .registerView = recorded(RegisterView, Bytes()),
                                     .params = {.lineSize = lines.lineSize,
                                                .swipeSpeed = timing.swipeSpeed,
                                                .lineTime = timing.lineTime,
                                                .soClock = timing.soClock,
                                                .bitDepth = lines.bitDepth,
                                                .getPrintParams = recorded(GetPrintParams, Bytes())},
                                     .baselineVariance = recorded(BaselineVariance, kUnrecordedBaselineVariance),
                                     .imagerParams = recorded(ImagerParams, FclImagerParams())},
                            .swipeDirection = recorded(SwipeDirection, kUnrecordedSwipeDirection),
                            .data = std::move(lines.data),
                            .storedLength = recorded(StoredLength, uint32_t{0})};
    // Replay cuts the data at this length. With 100 bytes of data a stored length of 100 passes
    // and leaves nothing after the stored part, while 101 is refused.
    if (capture.storedLength > capture.data.size()) return palFail(FCL_STATUS_MALFORMED);
    readBaselines(file, capture.info);
    PAL_TRY(readCalibration(file, capture.info));
    return capture;
}

Result<ImagePtr> idsFileReplayImage(const RecordedCapture& capture) {
    ImagerCreateParams params = idsImagerParamsOf(capture.info);
    params.replay = true;
    PAL_TRY_ASSIGN(params.image, ksrImageObjectCreate(kReplayImageCapacity));
    PAL_TRY_ASSIGN(const auto imager, irContextCreate(std::move(params)));

    const ByteView stored = slice(capture.data, 0, capture.storedLength);
    // The stored bytes stand first in the data but are fed last. Of 1000 bytes with a stored
    // length of 300, bytes 300 to 999 go to addData and then bytes 0 to 299 to addDataEx. An empty
    // stored part is not fed at all.
    PAL_TRY(imager->addData(ByteView(capture.data).subspan(stored.size()), true));
    if (!stored.empty()) PAL_TRY(imager->addDataEx(stored, true));
    if (imager->process() != KSR_STATUS_IMAGE_COMPLETE) return palFail(PAL_STATUS_FAILED);
    return imager->getImage();
}

Result<ImagePtr> idsFileReconstructFromFile(std::string_view name) {
    PAL_TRY_ASSIGN(const CaptureFile file, fclFileLoadA(name));
    PAL_TRY_ASSIGN(const RecordedCapture capture, idsFileReadCaptureHeader(file));
    return idsFileReplayImage(capture);
}

}  // namespace ksr
