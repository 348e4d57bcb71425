#include "scs/config/sensor_config.h"

#include "scs/sensor_settings.h"

namespace ksr {
namespace {

constexpr uint32_t kSorvixDefaultLineSize = 288;
constexpr uint32_t kPelmoDefaultLineSize = 140;

Result<ByteView> scsSorvixRegisterBlockView(ByteView block) {
    constexpr size_t kRegisterBytes = 1408;
    if (block.size() < kRegisterBytes) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return block.first(kRegisterBytes);
}

// {u32 address of the first register, u32 count, the values}
Result<ByteView> scsPelmoRegisterBlockView(ByteView block) {
    constexpr uint32_t kFirstRegister = 0x30000288;
    ByteReader in(block);
    const uint32_t address = in.u32();
    const uint32_t count = in.u32();
    if (!in.ok() || address != kFirstRegister || count > in.remaining() / sizeof(uint32_t)) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    return in.bytes(count * sizeof(uint32_t));
}

PalStatus chooseConfigSet(SensorDevice& device) {
    const ScsDeviceSettings& settings = device.settings;
    const ScsConfigKeys keys{settings.flexId, settings.soClock, settings.swipeSpeed, settings.bitDepth};
    PAL_TRY_ASSIGN(ConfigSetPtr set, scsDeviceSelectConfigSet(device, keys));
    if (!set) palTrace(PAL_TRACE_LEVEL_WARNING);
    if (set && device.isSorvix())
        set = std::make_shared<SensorConfigSet>(scsSorvixConfigSetBitDepth(*set, keys.bitDepth));
    device.config.set.set(std::move(set));
    return PAL_STATUS_SUCCESS;
}

bool hasPatch(const SensorDevice& device, uint32_t typeMask) {
    const std::optional<ScsDeviceTraits> traits = scsDeviceTraits(device);
    return traits && scsSorvixScriptFind(*traits, scsDeviceFindConfigList(device.family).patches, {typeMask});
}

}  // namespace

Result<ConfigSetPtr> scsDeviceSelectConfigSet(const SensorDevice& device, const ScsConfigKeys& keys) {
    const std::optional<ScsDeviceTraits> traits = scsDeviceTraits(device);
    const std::span<const ConfigSetEntry> entries = scsDeviceFindConfigList(device.family).configSets;
    if (device.isSorvix()) return traits ? scsSorvixConfigSelect(*traits, keys, entries) : nullptr;
    if (device.isPelmo() && traits) return scsPelmoConfigSelect(*traits, keys, entries);
    return palFail(PAL_STATUS_INVALID_PARAMETER);
}

Result<ConfigSetPtr> scsDeviceSelectSorvixConfigSet(const SensorDevice& device, const ScsConfigKeys& keys) {
    if (device.isPelmo()) return ConfigSetPtr();
    return scsDeviceSelectConfigSet(device, keys);
}

const ScsInitEntry* scsDeviceFindInitEntry(const SensorDevice& device) {
    const std::optional<ScsDeviceTraits> traits = scsDeviceTraits(device);
    return traits ? scsSorvixConfigFind(*traits, scsDeviceFindConfigList(device.family).initEntries) : nullptr;
}

PalStatus scsSensorLoadSettings(ScsSensor& sensor) {
    return scsOnDevice(sensor, [](SensorDevice& device) {
        scsDeviceLoadConfigKeys(device);
        if (!device.config.set.get()) PAL_TRY(chooseConfigSet(device));
        return scsDeviceLoadWakeSettings(device,
                                         {.selectiveSuspend = hasPatch(device, kCapturePatch | kWakeOnEventBit),
                                          .alternateWoe = hasPatch(device, kCapturePatch | kWakeOnVarianceBit)});
    });
}

Result<ConfigSetPtr> scsSensorGetConfigSet(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.config.set.get(); });
}

Result<ScsConfigParams> scsSensorConfigGetParams(const ScsSensor& sensor, const ConfigSetPtr& set) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) {
        if (set) return set->params;
        const uint32_t lastLineSize = device.capture.lastLineSize;
        const uint32_t usualLineSize = device.isPelmo() ? kPelmoDefaultLineSize : kSorvixDefaultLineSize;
        return ScsConfigParams{.firmware = {0, 0, 0, 0},
                               .flexId = device.settings.flexId,
                               .soClock = device.settings.soClock,
                               .swipeSpeed = device.settings.swipeSpeed,
                               .lineSize = lastLineSize != 0 ? lastLineSize : usualLineSize,
                               .bitDepth = device.settings.bitDepth};
    });
}

PalStatus scsSensorConfigSetParam(const ScsSensor& sensor, SensorConfigSet* set, uint32_t index, uint32_t value) {
    PAL_TRY(scsSensorCheck(sensor));
    if (set == nullptr) return palFail(PAL_STATUS_INVALID_PARAMETER);
    ScsConfigParams& params = set->params;
    const std::array<uint32_t*, 13> fields{
        &params.firmware.major, &params.firmware.minor, &params.firmware.build, &params.firmware.patchLevel,
        &params.flexId,         &params.soClock,        &params.swipeSpeed,     &params.lineTime,
        &params.lineSize,       &params.modeMask,       &params.bitDepth,       &params.imagerWords[0],
        &params.imagerWords[1],
    };
    if (index >= fields.size()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    *fields[index] = value;
    return PAL_STATUS_SUCCESS;
}

PalStatus scsSensorConfigSetData(const ScsSensor& sensor, SensorConfigSet* set, ByteView data) {
    PAL_TRY(scsSensorCheck(sensor));
    const bool nothing = data.data() == nullptr && data.empty();
    if (set == nullptr || (data.empty() && !nothing)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    set->script.assign(data.begin(), data.end());
    return PAL_STATUS_SUCCESS;
}

PalStatus scsSensorSetConfiguration(ScsSensor& sensor, ByteView block) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (!block.empty()) PAL_TRY(scsDeviceRegisterBlockView(device->family, block));
    device->config.registerBlock.set(copyOf(block));
    return PAL_STATUS_SUCCESS;
}

Result<Bytes> scsSensorGetRegisterBlock(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.config.registerBlock.get(); });
}

Result<ByteView> scsDeviceRegisterBlockView(ScsChipFamily family, ByteView block) {
    if (family == ScsChipFamily::None) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return family == ScsChipFamily::Pelmo ? scsPelmoRegisterBlockView(block) : scsSorvixRegisterBlockView(block);
}

}  // namespace ksr
