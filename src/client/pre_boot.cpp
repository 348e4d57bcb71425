#include "client/pre_boot.h"

#include "core/pump.h"

namespace ksr {
namespace {

constexpr Millis kEfiUpdateWait = 125000;

}  // namespace

PalStatus ksrUpdateEFIImageAsync(const SensorPtr& sensor, Completion<> done) {
    PAL_TRY(ksrSensorCheck(sensor));
    const auto ksrWorkUpdateEfiImage = [sensor, done = std::move(done)] {
        const PalStatus status = scsSensorUpdateFirmware(*sensor->scs).status();
        if (done) done(status);
    };
    palWorkItemQueue(sensor->system().apiQueue, makeWorkItem(KsrWorkType::UpdateEfiImage, ksrWorkUpdateEfiImage));
    return PAL_STATUS_SUCCESS;
}

PalStatus ksrUpdateEFIImage(const SensorPtr& sensor) {
    PAL_TRY(ksrSensorCheck(sensor));
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(*sensor->scs));
    if (device->flash.preBootImageUpdated) return PAL_STATUS_SUCCESS;

    KsrSyncCall<> call;
    PAL_TRY(ksrUpdateEFIImageAsync(sensor, call.completion()));
    const PalStatus status = call.wait(kEfiUpdateWait, ksrPumpFor(sensor->system()));
    if (!call.timedOut()) device->flash.preBootImageUpdated = true;
    return status;
}

Result<ScsEfiImageState> ksrSensorUpdateFirmware(const SensorPtr& sensor) {
    PAL_TRY(ksrSensorCheck(sensor));
    return scsSensorUpdateFirmware(*sensor->scs);
}

PalStatus ksrSensorWriteEFIImage(const SensorPtr& sensor, ByteView image) {
    PAL_TRY(ksrSensorCheck(sensor));
    return xksnEfiImageWrite(*sensor->scs, image, true);
}

PalStatus ksrSensorEraseEFIImage(const SensorPtr& sensor) {
    return ksrSensorWriteEFIImage(sensor, Bytes(kFlashPageSize, kErasedFlashByte));
}

Result<uint8_t> ksrSensorGetFlashHeaderByte(const SensorPtr& sensor, uint8_t offset) {
    PAL_TRY(ksrSensorCheck(sensor));
    return scsSensorAccessFlashHeaderByte(*sensor->scs, offset);
}

PalStatus ksrSensorSetFlashHeaderByte(const SensorPtr& sensor, uint8_t offset, uint8_t value) {
    PAL_TRY(ksrSensorCheck(sensor));
    if (value > 1 && value != kFlashHeaderSetSwitch && value != kFlashHeaderClearSwitch) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    return scsSensorAccessFlashHeaderByte(*sensor->scs, offset, value).status();
}

}  // namespace ksr
