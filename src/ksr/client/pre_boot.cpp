#include "ksr/client/pre_boot.h"

#include "ksr/core/pump.h"
#include "scs/flash/pre_boot.h"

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

}  // namespace ksr
