#include "scs/capture/baselines.h"

#include "pal/device/device_path.h"
#include "scs/capture/get_print.h"
#include "scs/config/patches.h"
#include "scs/config/sensor_config.h"

namespace ksr {
namespace {

constexpr std::string_view kBaselineVariance = "baselineVariance";  // in the device's own key

struct BaselinePlan {
    uint32_t captured;  // lines
    uint32_t kept;      // the last of them
    uint32_t flags;
};

constexpr BaselinePlan kSorvixBaseline{20, 20, kCaptureEncrypt | kCaptureConfiguration};
constexpr BaselinePlan kPelmoBaseline{
    100, 16, kCaptureEncrypt | kCaptureConfiguration | kCaptureNoImmediateCull | kCaptureMeasureBaseline};

Result<ScsDataBlock> scsGetBaselineDataExecute(ScsSensor& sensor, const SensorDevice& device) {
    PAL_TRY_ASSIGN(const ScsBaselineCapture capture, scsDeviceBaselineCapture(sensor, device));
    PAL_TRY(scsSensorLoadCapturePatch(sensor));
    PAL_TRY_ASSIGN(const Bytes lines, scsSensorCaptureRaw(sensor, capture.length, capture.params));
    return scsBaselineKept(capture, lines);
}

}  // namespace

Result<ScsBaselineCapture> scsDeviceBaselineCapture(const ScsSensor& sensor, const SensorDevice& device) {
    if (!irFlexParamsFind(device.settings.flexId)) return palFail(PAL_STATUS_NULL_ARGUMENT);
    if (!device.isSorvix() && !device.isPelmo()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const BaselinePlan plan = device.isPelmo() ? kPelmoBaseline : kSorvixBaseline;
    const ConfigSetPtr set = device.config.set.get();
    PAL_TRY_ASSIGN(const ScsConfigParams config, scsSensorConfigGetParams(sensor, set));
    const uint32_t lineSize = config.lineSize;

    // One more where the data would end on a full packet.
    const bool endsFull = plan.captured * lineSize % kBulkPacketSize == 0;
    const auto count = static_cast<uint16_t>(plan.captured + (endsFull ? 1 : 0));
    return ScsBaselineCapture{
        .length = count * lineSize,
        .lineSize = lineSize,
        .captured = plan.captured,
        .kept = plan.kept,
        .params = {.lineCount = count, .calibrated = true, .flags = plan.flags, .set = set},
    };
}

ScsDataBlock scsBaselineKept(const ScsBaselineCapture& capture, ByteView lines) {
    const uint32_t lineSize = capture.lineSize;
    const ByteView kept = slice(lines, (capture.captured - capture.kept) * lineSize, capture.kept * lineSize);
    return ScsDataBlock{.elementCount = capture.kept, .elementSize = lineSize, .data = copyOf(kept)};
}

ScsTask<PalStatus> scsTaskLoadBaselinePatch(ScsTaskLink& link) { return scsTaskLoadCapturePatch(link, {}); }

Result<ScsDataBlock> scsSensorGetBaselineData(ScsSensor& sensor) {
    const auto measure = [&](SensorDevice& device) { return scsGetBaselineDataExecute(sensor, device); };
    return scsOnDevice(sensor, measure, ScsWorkItemId::GetBaselineData);
}

PalStatus scsSensorComputeBaselineVariance(ScsSensor& sensor, ScsDataBlock& lines, ScsDataBlock& derived) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        const FlexParamRecord* const flex = irFlexParamsFind(device.settings.flexId);
        if (!flex) return palFail(PAL_STATUS_NULL_ARGUMENT);
        const Bytes block = device.config.registerBlock.get();
        PAL_TRY_ASSIGN(const ByteView view, scsDeviceRegisterBlockView(device.family, block));

        const Result<std::string> key = palSensorGetRegistryPath(device.path);
        const uint32_t known = device.settings.baselineVariance;
        const uint32_t stored = key.ok() ? palRegReadDword(*key, kBaselineVariance, known) : known;
        uint32_t variance = stored;
        PAL_TRY(irBaselineCompute(*flex, {block, view}, device.capture.params.bitDepth, lines, variance, derived));

        if (variance != stored && key.ok()) palTolerate(palRegWriteDword(*key, kBaselineVariance, variance));
        device.settings.baselineVariance = variance;
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus scsSensorPrepareBaseline(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        ScsBaselineSet& baselines = device.capture.baselines;
        PAL_TRY_ASSIGN(baselines.prepared, scsSensorGetBaselineData(sensor));
        return scsSensorComputeBaselineVariance(sensor, baselines.prepared, baselines.derived);
    });
}

}  // namespace ksr
