#include "scs/config/flex_id.h"

#include "flex/line.h"
#include "pal/device/device_path.h"
#include "pal/settings.h"
#include "scs/capture/get_print.h"
#include "scs/commands/commands.h"
#include "scs/config/patches.h"
#include "scs/config/sensor_config.h"
#include "scs/device/module_tables.h"

namespace ksr {
namespace {

constexpr uint32_t kUsualFlexId = 14;
constexpr uint32_t kExternalClockFlexId = 58;

ByteView samplesOf(ByteView line) { return line.subspan(std::min(line.size(), kLineHeaderSize)); }

Result<uint32_t> scsDetermineFlexIdExecute(ScsSensor& sensor, SensorDevice& device) {
    if (const uint32_t chosen = scsDeviceChosenFlexId(device)) return chosen;
    if (!device.version.get()) PAL_TRY(scsCommandGetVersion(sensor));
    const std::optional<ScsCodingPadCapture> pads = scsDeviceCodingPadCapture(device);
    if (!pads) return scsDeviceUsualFlexId(device);

    PAL_TRY(scsSensorLoadCapturePatch(sensor));
    return scsDeviceFlexIdOfPads(device, scsSensorCaptureRaw(sensor, pads->length, pads->params));
}

}  // namespace

uint32_t scsDeviceChosenFlexId(const SensorDevice& device) {
    if (device.subsystem.params.flexId != 0) return device.subsystem.params.flexId;
    if (device.driverInfo.get().sensorType == kExternalClockSensorType) return 0;
    const Result<std::string> key = palSensorGetRegistryPath(device.path);
    return key.ok() ? palRegReadDword(*key, "FlexId", 0) : 0;
}

std::optional<ScsCodingPadCapture> scsDeviceCodingPadCapture(const SensorDevice& device) {
    const ConfigSetPtr set = scsDeviceSelectConfigSet(device, {}).valueOr(nullptr);
    if (!set) return std::nullopt;
    return ScsCodingPadCapture{set->params.lineSize, {.lineCount = 1, .flags = kCaptureEncrypt, .set = set}};
}

uint32_t scsDeviceUsualFlexId(const SensorDevice& device) {
    return device.driverInfo.get().sensorType == kExternalClockSensorType ? kExternalClockFlexId : kUsualFlexId;
}

uint32_t scsDeviceFlexIdOfPads(const SensorDevice& device, const Result<Bytes>& line) {
    if (!line.ok() || line->empty()) return 0;
    return device.isPelmo() ? scsPelmoFlexIdDecode(*line) : scsSorvixFlexIdDecode(*line);
}

PalStatus scsSensorDetermineFlexId(ScsSensor& sensor) {
    const auto determine = [&](SensorDevice& device) {
        PAL_TRY_ASSIGN(device.settings.flexId, scsDetermineFlexIdExecute(sensor, device));
        return PAL_STATUS_SUCCESS;
    };
    return scsOnDevice(sensor, determine, ScsWorkItemId::DetermineFlexId);
}

// The pad that is wired reads darkest.
uint32_t scsSorvixFlexIdDecode(ByteView line) {
    const ByteView samples = samplesOf(line);
    const auto darkest = std::ranges::min_element(samples);
    if (darkest == samples.end() || *darkest == UINT8_MAX) return 0;
    return scsSorvixFlexIdFromIndex(static_cast<uint32_t>(darkest - samples.begin()));
}

// The pad that is wired is the first that is not zero. Two samples share a byte, the low half first.
uint32_t scsPelmoFlexIdDecode(ByteView line) {
    const ByteView samples = samplesOf(line);
    const auto wired = std::ranges::find_if(samples, [](uint8_t pair) { return pair != 0; });
    const auto byte = static_cast<uint32_t>(wired - samples.begin());
    const uint32_t index = wired == samples.end() ? byte : 2 * byte + ((*wired & 0x0F) == 0 ? 1 : 0);
    return index == 0 ? 0 : scsPelmoFlexIdFromIndex(index);
}

}  // namespace ksr
