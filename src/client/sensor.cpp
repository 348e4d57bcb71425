#include "client/sensor.h"

#include "client/sensor_work.h"
#include "core/pump.h"
#include "pal/text.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

PalStatus checkSensorAndClient(const SensorPtr& sensor) {
    PAL_TRY(ksrSensorCheck(sensor));
    return ksrClientCheck(sensor->client);
}

// Queues one step that completes with what `body` makes of the sensor.
template <class Done, class Body>
PalStatus post(const SensorPtr& sensor, KsrWorkType type, Done done, Body body) {
    PAL_TRY(ksrSensorCheck(sensor));
    palWorkItemQueue(sensor->system().apiQueue, makeWorkItem(type, [=] { done(body(*sensor->scs)); }));
    return PAL_STATUS_SUCCESS;
}

}  // namespace

void KsrSensor::closeWithClient() { palTolerate(ksrSensorCloseAsync(shared_from_this())); }

PalStatus ksrSensorCheck(const SensorPtr& sensor) {
    if (!sensor) return palFail(KSR_STATUS_UNKNOWN_SENSOR);
    return sensor->closing ? palFail(KSR_STATUS_CLOSING) : PAL_STATUS_SUCCESS;
}

Result<SensorPtr> ksrUsableSensor(KsrHandle handle) {
    SensorPtr sensor = ksrSafeGetSensor(handle);
    PAL_TRY(ksrSensorCheck(sensor));
    PAL_TRY(ksrClientCheckServing(*sensor->client));
    return sensor;
}

PalStatus ksrSensorCheckReady(const KsrSensor& sensor) {
    return scsSensorIsReady(*sensor.scs).valueOr(false) ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_SENSOR_NOT_READY);
}

std::vector<SensorPtr> ksrClientSensors(const KsrClient& client) {
    std::vector<SensorPtr> sensors;
    for (const auto& resource : client.sensors.snapshot()) {
        if (auto sensor = std::dynamic_pointer_cast<KsrSensor>(resource)) sensors.push_back(std::move(sensor));
    }
    return sensors;
}

PalStatus ksrSensorOpenAsync(const ClientPtr& client, std::string deviceName, Completion<SensorPtr> done) {
    PAL_TRY(ksrClientCheck(client));
    auto sensor = std::make_shared<KsrSensor>(client, std::move(deviceName));
    palWorkItemQueue(client->system->apiQueue, ksrWorkSensorOpen(std::move(sensor), std::move(done)));
    return PAL_STATUS_SUCCESS;
}

Result<SensorPtr> ksrSensorOpenAndWait(const ClientPtr& client, std::string deviceName) {
    KsrSyncCall<SensorPtr> call;
    const auto closeUnwanted = [](const SensorPtr& sensor) { palTolerate(ksrSensorCloseAsync(sensor)); };
    PAL_TRY(ksrSensorOpenAsync(client, std::move(deviceName), call.completion(closeUnwanted)));
    return call.wait(kSensorCallTimeout, ksrPumpFor(*client->system));
}

Result<std::string> ksrSensorNameOf(const KsrWideChar* deviceName) {
    if (!deviceName) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return palWideToStr(deviceName, kPathCapacity);
}

PalStatus ksrSensorOpenAsyncW(KsrHandle client, const KsrWideChar* deviceName, Completion<SensorPtr> done) {
    PAL_TRY_ASSIGN(std::string name, ksrSensorNameOf(deviceName));
    return ksrSensorOpenAsync(ksrSafeGetClient(client), std::move(name), std::move(done));
}

PalStatus ksrSensorCloseAsync(const SensorPtr& sensor, Completion<> done) {
    PAL_TRY(ksrSensorCheck(sensor));
    if (sensor->closing.exchange(true)) return palFail(KSR_STATUS_CLOSING);
    palWorkItemQueue(sensor->system().apiQueue, ksrWorkSensorClose(sensor, std::move(done)));
    return PAL_STATUS_SUCCESS;
}

PalStatus ksrSensorCloseAndWait(const SensorPtr& sensor) {
    PAL_TRY(checkSensorAndClient(sensor));
    return ksrCallAndWait(sensor->system(), kSensorCallTimeout,
                          [&](auto done) { return ksrSensorCloseAsync(sensor, std::move(done)); });
}

PalStatus ksrSensorRebindAsync(const SensorPtr& sensor, Completion<> done) {
    return post(sensor, KsrWorkType::SensorRebind, std::move(done), scsSensorBindDevice);
}

PalStatus ksrSensorRebind(const SensorPtr& sensor) {
    PAL_TRY(checkSensorAndClient(sensor));
    return ksrCallAndWait(sensor->system(), kSensorCallTimeout,
                          [&](auto done) { return ksrSensorRebindAsync(sensor, std::move(done)); });
}

PalStatus ksrSensorGetVersionAsync(const SensorPtr& sensor, Completion<std::string> done) {
    return post(sensor, KsrWorkType::SensorVersion, std::move(done), scsSensorGetVersionText);
}

}  // namespace ksr
