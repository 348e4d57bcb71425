// A client's open sensor: its handle with sensor control, its image session, and the callbacks that listen to it.
#pragma once

#include <string>

#include "core/client.h"
#include "pal/blocking_call.h"
#include "scs/sensor.h"

namespace ksr {

struct ImageDataClient;
struct ImageSession;

// How long a blocking call on a sensor waits.
inline constexpr Millis kSensorCallTimeout = 5000;

// Any thread may use it. The open sets its members before anybody else has it, and they stay until it is freed, so a
// call that a close overtakes finds closed objects, not null pointers.
struct KsrSensor final : KsrObject, ClientResource, std::enable_shared_from_this<KsrSensor> {
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_SENSOR;

    KsrSensor(ClientPtr owner, std::string name) : client(std::move(owner)), deviceName(std::move(name)) {}

    void closeWithClient() override;
    KsrSystem& system() const { return *client->system; }

    const ClientPtr client;
    const std::string deviceName;
    ScsSensorPtr scs;
    std::shared_ptr<ImageDataClient> imageClient;
    std::shared_ptr<ImageSession> session;
    EventListeners listeners;
    std::atomic<bool> closing = false;
    std::atomic<uint32_t> cancellations = 0;  // counted, so that a workflow notices one that comes between captures
    std::atomic<bool> swiping = false;        // a workflow that takes swipes runs: there is one at a time
};

using SensorPtr = std::shared_ptr<KsrSensor>;

inline SensorPtr ksrSafeGetSensor(KsrHandle handle) { return ksrSafeGetObject<KsrSensor>(handle); }

// KSR_STATUS_UNKNOWN_SENSOR for null, KSR_STATUS_CLOSING once its close has begun.
PalStatus ksrSensorCheck(const SensorPtr& sensor);
// The look-up and the check with which every call on a sensor begins.
Result<SensorPtr> ksrUsableSensor(KsrHandle handle);
// KSR_STATUS_SENSOR_NOT_READY while the device is away or being initialised.
PalStatus ksrSensorCheckReady(const KsrSensor& sensor);

// In the order of their opening.
std::vector<SensorPtr> ksrClientSensors(const KsrClient& client);

// The sensor is in its client's list and has a handle. A failure leaves nothing open.
PalStatus ksrSensorOpenAsync(const ClientPtr& client, std::string deviceName, Completion<SensorPtr> done);
// A sensor that opens after the wait ran out is closed again.
Result<SensorPtr> ksrSensorOpenAndWait(const ClientPtr& client, std::string deviceName);

// The name that a wide device name stands for. PAL_STATUS_INVALID_PARAMETER for none, and for one that does not fit a
// path or cannot be expressed as 8-bit text.
Result<std::string> ksrSensorNameOf(const KsrWideChar* deviceName);
// The same open, for a client's handle and a wide name.
PalStatus ksrSensorOpenAsyncW(KsrHandle client, const KsrWideChar* deviceName, Completion<SensorPtr> done);

// The completion may be empty. When it is called, the handle is gone.
PalStatus ksrSensorCloseAsync(const SensorPtr& sensor, Completion<> done = {});
PalStatus ksrSensorCloseAndWait(const SensorPtr& sensor);

// Binds the sensor to the device that has come back under its name.
PalStatus ksrSensorRebindAsync(const SensorPtr& sensor, Completion<> done);
PalStatus ksrSensorRebind(const SensorPtr& sensor);

PalStatus ksrSensorGetVersionAsync(const SensorPtr& sensor, Completion<std::string> done);

}  // namespace ksr
