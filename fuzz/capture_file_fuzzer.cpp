// Capture files, from their records to a replayed image. Whatever item was read must survive being encoded again.
#include <filesystem>

#include "fcl/records.h"
#include "fuzz/fuzzer.h"
#include "ids/capture_file.h"
#include "scs/config/sensor_config.h"
#include "sim/fingers/finger.h"
#include "sim/swipe/swipe_sensor.h"

namespace ksr::fuzz {
namespace {

// Builds one seed: a simulated swipe with the register block, baselines and calibration a capture
// holds. The writer works on a path, so the capture goes through a temporary file whose bytes are
// read back before the file is removed.
Bytes recorded(ScsChipFamily family, uint16_t flexId, uint8_t major, uint32_t bitDepth) {
    constexpr uint32_t kBaselineLines = 20;
    constexpr size_t kSwipeLines = 100;

    sim::SwipeSensor sensor(flexId, bitDepth);
    const auto lineSize = static_cast<uint32_t>(sensor.lineSize());
    RecordedCapture capture{.data = sensor.swipe(sim::Finger(1).impression(1), {})};
    // Leaves exactly 100 whole lines, so the data stays a multiple of the line size.
    capture.data.resize(kSwipeLines * lineSize);

    ScsCaptureInfo& info = capture.info;
    info.flexId = flexId;
    info.version = ScsFirmwareVersion{.major = major};
    info.registerBlock = sensor.registerBlock();
    info.registerView = copyOf(*scsDeviceRegisterBlockView(family, info.registerBlock));
    info.params = {.lineSize = lineSize, .lineTime = 333, .bitDepth = bitDepth, .getPrintParams = Bytes(4)};
    info.baselines.prepared = {{}, kBaselineLines, lineSize, sensor.bareLines(kBaselineLines, 1)};
    info.calibration = CalResults{.outcome = 0};
    for (const CalGroup group : kCalGroups) calResultsGetGroup(*info.calibration, group);

    // Both seeds use this one path in turn, so each call has to read and remove its file before
    // the next one writes.
    const std::string path = palPathText(std::filesystem::temp_directory_path() / "ksr-fuzz-seed.qcf");
    CaptureFileWriter writer = *fclFileCreateA(path);
    require(idsFileWriteCaptureHeader(capture, writer) == PAL_STATUS_SUCCESS);
    require(fclFileClose(std::move(writer)) == PAL_STATUS_SUCCESS);
    Bytes file = *palFileReadAll(path);
    palFileRemove(path);
    return file;
}

// Encodes the item, decodes that and encodes it again. The two encodings are compared, not the
// encoding with the input, so a file may hold the same item in another form.
void requireStable(const FclItem& item) {
    const Result<std::vector<FclRecord>> records = fclItemEncode(item);
    if (!records.ok()) return;  // an empty blob, say, can be read but not written
    // With a single record, front and back are the same one, so the second argument is null rather
    // than that record again.
    const Result<FclItem> again = fclItemDecode(records->front(), records->size() > 1 ? &records->back() : nullptr);
    require(again.ok() && *fclItemEncode(*again) == *records);
}

}  // namespace

std::vector<Bytes> seeds() {
    return {recorded(ScsChipFamily::Sorvix, 14, 4, 8), recorded(ScsChipFamily::Pelmo, 128, 5, 4)};
}

// Goes stage by stage, and a refusal at any stage is a valid outcome. The items are checked before
// the header is read, so they are covered even in a file that makes no complete capture.
void run(ByteView input) {
    const Result<CaptureFile> file = fclFileLoad(CaptureFileReader(copyOf(input)));
    if (!file.ok()) return;
    for (const auto& [kind, item] : *file) requireStable(item);

    const Result<RecordedCapture> capture = idsFileReadCaptureHeader(*file);
    if (!capture.ok()) return;
    if (const Result<ImagePtr> image = idsFileReplayImage(*capture); image.ok()) {
        require((*image)->picture().size() == (*image)->dataSize);
    }
}

}  // namespace ksr::fuzz
