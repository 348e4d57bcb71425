// The events with which sensor control tells its clients of devices.
#pragma once

#include <functional>
#include <string>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

struct ScsClient;
struct ScsSensor;
struct ScsSubsystem;

enum class ScsEventId : uint32_t {
    Detached = 1,
    Attached = 2,
    Ready = 3,
    InitFailed = 4,
    AllReady = 9,  // every sensor that is present is ready; also when there is none
    ReadyAgain = 101,
};

struct ScsEventRecord {
    ScsEventId id;
    PalStatus status = PAL_STATUS_SUCCESS;
    Bytes data;  // as applications get it: the device path with its terminator, or for AllReady a 32-bit count
};

ScsEventRecord scsDeviceEvent(ScsEventId id, std::string_view devicePath, PalStatus status = PAL_STATUS_SUCCESS);
ScsEventRecord scsAllReadyEvent(uint32_t sensorCount);
// The device path that an event carries; empty when it is about no one device.
std::string scsEventGetPath(const ScsEventRecord& event);

// Runs on the pumping thread, and may add and remove callbacks, itself included.
using ScsEventCallback = std::function<void(const ScsEventRecord&)>;
// Names one registration with one client. Never 0.
using ScsCallbackId = uint32_t;

// Before it returns, and on the calling thread, the callback hears of the devices that are already there. From then on
// it misses no event, and gets none twice.
Result<ScsCallbackId> scsClientAddEventCallback(ScsClient& client, ScsEventCallback callback);
// Does not wait for a call that is under way on another thread, so a callback owns what it uses.
void scsClientRemoveEventCallback(ScsClient& client, ScsCallbackId id);

// To one client, and to all. Pumping thread only.
void scsEventDispatch(ScsClient& client, const ScsEventRecord& event);
void scsEventBroadcast(ScsSubsystem& subsystem, const ScsEventRecord& event);

// Hears the events that are dispatched to one handle. Sensor control itself raises none.
struct ScsSensorListener {
    void (*callback)(ScsSensor& sensor, void* context, const ScsEventRecord& event);
    void* context;

    bool operator==(const ScsSensorListener&) const = default;
};

void scsSensorAddListener(ScsSensor& sensor, ScsSensorListener listener);
void scsSensorRemoveListener(ScsSensor& sensor, ScsSensorListener listener);  // every equal one
void scsEventDispatch(ScsSensor& sensor, const ScsEventRecord& event);

}  // namespace ksr
