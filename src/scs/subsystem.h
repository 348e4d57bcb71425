// Sensor control: the devices that are attached, the clients that use them, and the service that moves both on.
//
// THE LOCKING RULE. Sensor control's state belongs to the pumping thread: the service thread, or, when there is none,
// whoever holds the pump's mutex. Work items, completions and event callbacks run on it. From any other thread, go
// there with scsRun, or with scsOnDevice (scs/sensor.h):
//
//     return scsOnDevice(sensor, [&](SensorDevice& device) -> PalStatus {
//         PAL_TRY(scsCommandUnloadPatch(sensor));  // calls nest, and cost nothing on the pumping thread
//         device.patches.loaded = {};
//         return PAL_STATUS_SUCCESS;
//     });
//
// No other work item runs in the middle of such a body, and its device cannot go away, so a sequence of commands needs
// no lock. What follows from this:
//  - A function that takes an ScsSensor, ScsClient or ScsSubsystem may be called from any thread, unless it says not.
//  - A function that takes a SensorDevice is for the pumping thread, unless it says not.
//  - A member that is a std::atomic or a Locked<> may be used from any thread, and no other member may.
//  - Hold no lock that the pumping thread may want while you call in.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pal/blocking_call.h"
#include "pal/device/pnp.h"
#include "pal/locked.h"
#include "pal/secret.h"
#include "pal/work_item.h"
#include "scs/device/device_lists.h"
#include "scs/led/led_state.h"
#include "scs/startup_params.h"
#include "scs/work_item_table.h"

namespace ksr {

struct PalContext;
struct ScsClient;
struct ScsSensor;

// How long a command or a work item of sensor control is waited for.
inline constexpr Millis kScsTimeout = 15000;

// Told of each handle that has just lost its device.
using ScsSensorRemovedCallback = std::function<void(ScsSensor&)>;

// The system owns it. It outlives scsSubsystemDestroy, so that a call which shut-down overtakes only fails.
struct ScsSubsystem final : Service {
    ScsSubsystem(std::shared_ptr<PalEvent> wake, std::recursive_mutex& pump, uint32_t startupFlags,
                 const ScsStartupParams& startupParams);
    ~ScsSubsystem() override;

    ServiceVisit run(Millis budget) override;

    const std::shared_ptr<PalEvent> wakeEvent;
    std::recursive_mutex& pumpMutex;
    const uint32_t flags;  // as given to ksrStartup; see ScsOption
    const ScsStartupParams params;

    // Any thread may post to it. The first item is run until it is finished, and holds up the rest while it waits.
    WorkItemQueue queue;
    std::atomic<std::thread::id> serviceThread;
    std::atomic<bool> pnpSuspended = false;
    std::atomic<bool> esdRecoveryDisabled = false;
    std::atomic<bool> resetRecoveryDisabled = false;

    std::unique_ptr<PalContext> platform;
    PnpMonitorPtr monitor;    // null after scsSubsystemDestroy
    std::mutex monitorMutex;  // lets other threads use the monitor
    PnpSubscription subscription{};
    ScsDeviceLists devices;
    // A failed device that was restarted leaves before it comes back, as a new device: what it had used of its retries
    // waits here for it, by its path, for as long as a restart may take. Pumping thread only.
    struct Restarted {
        uint32_t retries;
        Deadline until;
    };
    std::map<std::string, Restarted, std::less<>> restarted;
    std::vector<std::shared_ptr<ScsClient>> clients;
    Locked<std::vector<ScsSensorRemovedCallback>> sensorRemovedCallbacks;
    ScsLedConfig led;
    // From the device that was given up last to the next one that is made of its path, so that it outlives a replug
    // and passes to no other sensor.
    SecretBytes keptAuthRecord;
    std::string keptAuthRecordPath;
    // Whether the pumping thread is in the service step or in a body of scsRun, neither of which may be interrupted.
    bool entered = false;
};

// `wakeEvent` is the service thread's, and `pumpMutex`, which must outlive the subsystem, is held for each pump pass.
Result<std::shared_ptr<ScsSubsystem>> scsSubsystemCreate(std::shared_ptr<PalEvent> wakeEvent,
                                                         std::recursive_mutex& pumpMutex, uint32_t flags,
                                                         const ScsStartupParams& params = {});

// After the service thread has stopped: ends initialisations, destroys the clients that are left, runs what is queued
// for up to 2 s, and closes the devices and the platform. From then on scsRun answers KSR_STATUS_NO_SYSTEM.
PalStatus scsSubsystemDestroy(ScsSubsystem& subsystem);

// Names the service thread once it runs. Until then, and after an empty id, every caller pumps for itself.
void scsSubsystemSetThreadEvents(ScsSubsystem& subsystem, std::thread::id serviceThread);

// For a service of the pump whose items wait for sensor control's commands and reads, at the start of its visit: takes
// in what the transport has ended for every device, as the service step does before its own items. True when that
// ended a transfer. Pumping thread only; from inside the service step or a body of scsRun it does nothing.
bool scsServiceTakeInTransfers(ScsSubsystem& subsystem);

// Whether the calling thread is the pumping thread, or becomes it by taking the pump's mutex.
bool scsSubsystemRunsHere(const ScsSubsystem& subsystem);

inline bool scsSubsystemHasOption(const ScsSubsystem& subsystem, ScsOption option) {
    return (subsystem.flags & static_cast<uint32_t>(option)) != 0;
}

void scsSubsystemAddSensorRemovedCallback(ScsSubsystem& subsystem, ScsSensorRemovedCallback callback);

// What scsRun is made of. PAL_STATUS_TIMEOUT when the body's turn did not come in time; it then never runs.
PalStatus scsRunHereOrQueue(ScsSubsystem& subsystem, ScsWorkItemId id, const std::function<void()>& body);

// Runs `body`, which returns a PalStatus or a Result, on the pumping thread: at once when that is the caller, else as
// a work item. The body may use the caller's memory, because a body that has begun is waited for to its end.
template <class Body>
auto scsRun(ScsSubsystem& subsystem, Body&& body, ScsWorkItemId id = ScsWorkItemId::Noop) -> decltype(body()) {
    std::optional<decltype(body())> outcome;
    PAL_TRY(scsRunHereOrQueue(subsystem, id, [&] { outcome.emplace(body()); }));
    return std::move(*outcome);
}

// Queues a work item of one step. The body owns what it uses. Once the queue is closed, PAL_STATUS_FAILED, and the
// body is destroyed unrun.
template <class Body>
PalStatus scsPost(ScsSubsystem& subsystem, ScsWorkItemId id, Body body) {
    return palWorkItemQueue(subsystem.queue, makeWorkItem(id, std::move(body)));
}

// The pump for a KsrSyncCall that waits for a work item of sensor control. Empty when another thread pumps.
Pump scsSubsystemPump(ScsSubsystem& subsystem);

// Runs a queued item to its end ahead of its turn. Pumping thread only; the item must not wait for other work.
void scsServiceRunQueuedItem(WorkItem& item);

}  // namespace ksr
