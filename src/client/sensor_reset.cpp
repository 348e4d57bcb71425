#include "client/sensor_reset.h"

#include "core/pump.h"
#include "pal/text.h"
#include "scs/security/ownership.h"

namespace ksr {
namespace {

// What follows the second '#' names the unit. The ids before it may change with its security mode.
std::string_view unitPartOf(std::string_view devicePath) {
    for (int part = 0; part < 2; ++part) devicePath.remove_prefix(devicePath.find('#') + 1);
    return devicePath;
}

ScsEventCallback watchForReturn(std::string deviceName, Completion<> done) {
    const auto hasLeft = std::make_shared<std::atomic<bool>>(false);
    return [=](const ScsEventRecord& event) {
        const std::string path = scsEventGetPath(event);
        if (path.empty() || !palStrIStartsWith(unitPartOf(deviceName), unitPartOf(path))) return;
        if (event.id == ScsEventId::Detached) *hasLeft = true;
        if (event.id != ScsEventId::Ready || !*hasLeft) return;
        done(event.status == KSR_STATUS_SECURITY_FAILED ? KSR_STATUS_CHANNEL_NOT_ESTABLISHED : PAL_STATUS_SUCCESS);
    };
}

}  // namespace

PalStatus ksrSensorResetAndWait(const SensorPtr& sensor, Millis timeout) {
    PAL_TRY(ksrSensorCheck(sensor));
    PAL_TRY(ksrClientCheck(sensor->client));
    ScsClient& client = *sensor->client->scsClient;
    KsrSyncCall call;
    PAL_TRY_ASSIGN(const ScsCallbackId watch,
                   scsClientAddEventCallback(client, watchForReturn(sensor->deviceName, call.completion())));
    palTolerate(scsSensorResetAfterOwnerChange(*sensor->scs));
    const PalStatus status = call.wait(timeout, ksrPumpFor(sensor->system()));
    scsClientRemoveEventCallback(client, watch);
    return status;
}

}  // namespace ksr
