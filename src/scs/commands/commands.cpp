#include "scs/commands/commands.h"

#include "pal/text.h"
#include "scs/sensor_reads.h"

namespace ksr {
namespace {

using Id = ScsWorkItemId;

constexpr size_t kCfgTsblSize = 844;
constexpr size_t kSlotHeaderSize = 32;
constexpr uint8_t kSecureFirmwareFlag = 0x01;

constexpr Millis kSpiTransferGap = 3;
constexpr Millis kFastReadSettleTime = 2;

PalStatus checkHasSpi(const SensorDevice& device) {
    return device.isFirmware(4, 52) ? palFail(KSR_STATUS_COMMAND_NOT_SUPPORTED) : PAL_STATUS_SUCCESS;
}

// The sensor needs a pause between two flash exchanges: what is left of it.
Millis spiTransferGap(const SensorDevice& device) {
    const Millis since = device.lastSpiTransferTick ? palTimeSince(*device.lastSpiTransferTick) : kSpiTransferGap;
    return since < kSpiTransferGap ? kSpiTransferGap - since : 0;
}

void adoptVersion(SensorDevice& device, const ScsFirmwareVersion& version) {
    device.version.set(version);
    // A Tulmar's product id has already told.
    if (!device.tulmarFirmware) device.secureFirmware = (version.flags & kSecureFirmwareFlag) != 0;
    device.tulmarFirmware = version.isTulmar();
}

}  // namespace

Result<std::string> scsCommandTakeVersion(SensorDevice& device, ByteView reply) {
    if (reply.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (device.driverInfo.get().interfaceType != kUsbInterfaceType) {
        return std::string(palStrInField(reply).substr(0, kLongestVersionText));
    }
    const std::optional<ScsFirmwareVersion> version = scsParseFirmwareVersion(reply);
    if (!version) return std::string();
    adoptVersion(device, *version);
    return scsDeviceFormatVersionText(device);
}

Result<std::string> scsCommandGetVersion(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<std::string> {
        PAL_TRY_ASSIGN(const ScsReplyData reply, scsSensorExecute(sensor, scsCommandAlloc(Id::GetVersion)));
        return scsCommandTakeVersion(device, reply);
    });
}

Result<ScsStartInfo> scsParseStartInfo(ByteView data) {
    ByteReader reply(data);
    const ScsStartInfo info{reply.u8(), reply.u8(), reply.u32(), {reply.u32(), reply.u32()}, reply.array<52>()};
    if (!reply.ok()) return palFail(KSR_STATUS_BAD_LENGTH);
    return info;
}

Result<ScsStartInfo> scsCommandGetStartInfo(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const ScsReplyData reply, scsSensorExecute(sensor, scsCommandAlloc(Id::GetStartInfo)));
    return scsParseStartInfo(reply);
}

Result<ScsSensorUid> scsParseUid(ByteView data) {
    ByteReader reply(data);
    const ScsSensorUid uid{reply.u16(), reply.u16(), reply.array<16>()};
    if (!reply.ok()) return palFail(KSR_STATUS_BAD_LENGTH);
    return uid;
}

Result<ScsSensorUid> scsCommandGetUid(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const ScsReplyData reply, scsSensorExecute(sensor, scsCommandAlloc(Id::GetUid)));
    return scsParseUid(reply);
}

Result<Bytes> scsCommandGetCfgTsbl(ScsSensor& sensor) {
    return scsSensorQuery(sensor, scsCommandAlloc(Id::GetCfgTsbl),
                          [](ByteReader& reply) { return copyOf(reply.bytes(kCfgTsblSize)); });
}

PalStatus scsCommandReset(ScsSensor& sensor, uint16_t value) { return scsSensorCommand(sensor, scsBuildReset(value)); }

PalStatus scsCommandLock(ScsSensor& sensor) { return scsSensorCommand(sensor, scsCommandAlloc(Id::Lock)); }

Result<uint32_t> scsCommandPeek(ScsSensor& sensor, uint32_t address, uint8_t width) {
    return scsSensorQuery(sensor, scsBuildPeek(address, width), [](ByteReader& reply) { return reply.u32(); });
}

PalStatus scsCommandPoke(ScsSensor& sensor, uint32_t address, uint8_t width, uint32_t value) {
    return scsSensorCommand(sensor, scsBuildPoke(address, width, value));
}

PalStatus scsCommandSetRefClk(ScsSensor& sensor, const std::array<uint32_t, 5>& words) {
    return scsSensorCommand(sensor, scsBuildSetRefClk(words));
}

PalStatus scsCommandSetCpuClk(ScsSensor& sensor, uint32_t first, uint32_t second) {
    return scsSensorCommand(sensor, scsBuildSetCpuClk(first, second));
}

PalStatus scsCommandSetSpiMode(ScsSensor& sensor, uint32_t mode) {
    return scsSensorCommand(sensor, scsBuildSetSpiMode(mode));
}

PalStatus scsCommandLedEx2(ScsSensor& sensor, const ScsLedEx2Params& params) {
    return scsSensorCommand(sensor, scsBuildLedEx2(params));
}

Result<bool> scsSensorWantsPatchDigest(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (device->securityMode != ScsSecurityMode::Mode3) return false;
    const std::optional<ScsFirmwareVersion> version = device->version.get();
    if (!version) return palFail(KSR_STATUS_NO_VERSION);
    return version->major >= 4 && version->minor >= 20;
}

Result<Bytes> scsCommandPatch(ScsSensor& sensor, ByteView patch) {
    if (patch.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return scsSensorQuery(sensor, scsBuildPatch(device->family, patch), [](ByteReader& reply) {
        return reply.remaining() >= kSlotHeaderSize ? copyOf(reply.bytes(kSlotHeaderSize)) : Bytes();
    });
}

PalStatus scsCommandInplacePatch(ScsSensor& sensor, ByteView patch, uint32_t first, uint32_t second) {
    return scsSensorCommand(sensor, scsBuildInplacePatch(patch, first, second));
}

PalStatus scsCommandUnloadPatch(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return scsTaskCommandUnloadPatch(link); });
}

ScsTask<PalStatus> scsTaskCommandUnloadPatch(ScsTaskLink& link) {
    SensorDevice& device = link.device();
    const ScsLoadedPatch& loaded = device.patches.loaded;
    const bool reported = device.version.get().value_or(ScsFirmwareVersion{}).patchLevel != 0;
    if (reported || loaded.typeMask != 0 || loaded.version != 0) {
        PAL_CO_TRY(co_await link.ask(scsCommandAlloc(Id::UnloadPatch)));
    }
    device.patches.loaded = {};
    device.version.with([](std::optional<ScsFirmwareVersion>& version) {
        if (version) version->patchLevel = 0;
    });
    co_return PAL_STATUS_SUCCESS;
}

Result<ScsCommandRequest> scsBuildDeviceWoeSetup(const SensorDevice& device, ByteView block) {
    const ScsInitEntry* const entry = device.config.initEntry;
    return scsBuildWoeSetup(block.empty() && entry ? entry->woeBlock : block);
}

PalStatus scsCommandWoeSetup(ScsSensor& sensor, ByteView block) {
    return scsOnDevice(
        sensor, [&](SensorDevice& device) { return scsSensorCommand(sensor, scsBuildDeviceWoeSetup(device, block)); });
}

PalStatus scsCommandWoeEnter(ScsSensor& sensor, uint16_t value) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY(scsSensorCommand(sensor, scsBuildWoeEnter(value)));
        scsDeviceSetReinitReason(device, ScsReinitReason::Resumed);
        return PAL_STATUS_SUCCESS;
    });
}

std::optional<ScsFingerStatus> scsParseFingerStatus(ByteView data) {
    ByteReader reader(data);
    const ScsFingerStatus status{reader.u8(), reader.u32()};
    if (!reader.ok() || !reader.atEnd()) return std::nullopt;
    return status;
}

Result<ScsFingerStatus> scsCommandGetFingerStatus(ScsSensor& sensor) {
    return scsSensorQuery(sensor, scsCommandAlloc(Id::GetFingerStatus), [](ByteReader& reply) {
        return scsParseFingerStatus(reply.rest()).value_or(ScsFingerStatus{});
    });
}

PalStatus scsCommandStopPrint(ScsSensor& sensor) {
    palTolerate(scsSensorStartFpRead(sensor));
    return scsSensorCommand(sensor, scsCommandAlloc(Id::StopPrint));
}

Result<ScsReplyData> scsCommandSpiTransfer(ScsSensor& sensor, ByteView data, const ScsSpiProtection& protection) {
    return scsRunInPlace(sensor,
                         [&](ScsTaskLink& link) { return scsTaskSpiTransfer(link, secretCopyOf(data), protection); });
}

PalStatus scsCommandSpiSlaveFastRead(ScsSensor& sensor, ByteView command, uint32_t readLength) {
    return scsRunInPlace(
        sensor, [&](ScsTaskLink& link) { return scsTaskSpiSlaveFastRead(link, secretCopyOf(command), readLength); });
}

ScsTask<Result<ScsReplyData>> scsTaskSpiTransfer(ScsTaskLink& link, SecretBytes data, ScsSpiProtection protection) {
    SensorDevice& device = link.device();
    PAL_CO_TRY(checkHasSpi(device));
    if (const Millis gap = spiTransferGap(device)) co_await link.pause(gap);
    device.lastSpiTransferTick = palTimeGetMs();
    PAL_CO_TRY_ASSIGN(const ScsReplyData reply, co_await link.ask(scsBuildSpiTransfer(data, protection)));
    ByteReader reader(reply);
    SecretBytes answer = secretCopyOf(reader.bytes(data.size()));
    if (!reader.ok()) co_return palFail(KSR_STATUS_BAD_LENGTH);
    co_return answer;
}

ScsTask<PalStatus> scsTaskSpiSlaveFastRead(ScsTaskLink& link, SecretBytes command, uint32_t readLength) {
    PAL_CO_TRY(checkHasSpi(link.device()));
    PAL_CO_TRY(co_await link.ask(scsBuildSpiSlaveFastRead(command, readLength)));
    link.device().queues.hold = true;
    co_await link.pause(kFastReadSettleTime);
    co_return PAL_STATUS_SUCCESS;
}

PalStatus scsCommandSpiFlash(ScsSensor& sensor, uint32_t address, uint32_t readLength, ByteView data, uint8_t opcode) {
    return scsSensorCommand(sensor, scsBuildSpiFlash(address, readLength, data, opcode));
}

}  // namespace ksr
