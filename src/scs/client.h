// A user of sensor control. It owns the sensor handles that it opens, and hears of devices (scs/events.h).
// Clients are made and destroyed by work items, in order with the work on devices.
#pragma once

#include "pal/locked.h"
#include "scs/events.h"
#include "scs/subsystem.h"

namespace ksr {

struct ScsClientCallback;

struct ScsClient : std::enable_shared_from_this<ScsClient> {
    explicit ScsClient(ScsSubsystem& owner) : subsystem(owner) {}

    ScsSubsystem& subsystem;
    std::vector<std::shared_ptr<ScsSensor>> sensors;
    Locked<std::vector<std::shared_ptr<ScsClientCallback>>> callbacks;
    std::atomic<ScsCallbackId> lastCallbackId = 0;
    std::atomic<bool> closing = false;  // it hears no more events, and opens no more sensors
};

using ScsClientPtr = std::shared_ptr<ScsClient>;

void scsClientCreate(ScsSubsystem& subsystem, Completion<ScsClientPtr> completion);
// Closes the client's sensors and drops its callbacks.
void scsClientDestroy(ScsClient& client, Completion<> completion = {});

// The same, done when they return. On the pumping thread they take no turn of the queue.
Result<ScsClientPtr> scsClientCreateSync(ScsSubsystem& subsystem);
PalStatus scsClientDestroySync(ScsClient& client);

}  // namespace ksr
