// The database subsystem: the queue of all database work, and the one thread that does it.
//
// Every database object is changed by that worker alone, so neither the objects nor the volumes have locks.
#pragma once

#include <thread>

#include "dss/objects.h"
#include "pal/blocking_call.h"
#include "pal/work_item.h"

namespace ksr {

enum class DssWorkId : uint32_t {
    OpenDatabase,
    Format,
    Backup,
    Restore,
    Create,
    Open,
    Close,
    Delete,
    SetData,
    GetData,
    DeleteData,
    CountUsers,
};

inline constexpr Millis kDssCallTimeout = 65000;

// Opens the sensor of that name under the given client, as the medium of a "sensor://" locator. Runs on the worker.
using DssSensorBinder = std::function<Result<std::unique_ptr<DssMedium>>(const ClientPtr&, const std::string& name)>;

struct DssSubsystem {
    const std::shared_ptr<PalEvent> workEvent = std::make_shared<PalEvent>();
    WorkItemQueue queue{workEvent};

    // Set before the first database is opened.
    DssSensorBinder bindSensor;
    ClientPtr systemClient;  // owns the sensors that hold databases, which so outlive the application's own handles

    std::vector<DatabasePtr> databases;  // all that are open; the worker's

    std::thread worker;
    bool hasWorker = false;
    std::mutex serviceMutex;  // held for each pass: without a worker, any waiting caller may make one
    std::atomic<bool> stopping = false;
    PalEvent workerStopped;
};

// Starts the worker. If it cannot be started, each blocking call runs the service while it waits.
std::shared_ptr<DssSubsystem> dssSubsystemCreate();
// Makes the system client, for which the system's pump must run.
PalStatus dssSubsystemOpen(KsrSystem& system, DssSubsystem& subsystem);
// Drops the queued work, closes what is still open and destroys the system client, for which the pump must still run.
// PAL_STATUS_SHUTDOWN_FAILED when the worker does not stop: nothing is closed then, and it must be called again.
PalStatus dssSubsystemDestroy(DssSubsystem& subsystem);

// One pass over the queue, and another is asked for if work remains.
void dssServiceRun(DssSubsystem& subsystem);

// Work that nobody waits for.
void dssPost(DssSubsystem& subsystem, DssWorkId id, std::function<void()> work);

// Runs `work`, which owns its inputs, on the worker and gives its outcome. After PAL_STATUS_TIMEOUT it has either been
// withdrawn or was already running.
template <class T = void>
Outcome<T> dssCall(DssSubsystem& subsystem, DssWorkId id, std::function<Outcome<T>()> work,
                   Millis timeout = kDssCallTimeout) {
    KsrSyncCall<T> call;
    WorkItemPtr item = makeWorkItem(id, [work = std::move(work), done = call.completion()] { done(work()); });
    const std::weak_ptr<WorkItem> posted = item;
    palWorkItemQueue(subsystem.queue, std::move(item));

    Outcome<T> outcome = call.wait(timeout, subsystem.hasWorker ? Pump() : [&] { dssServiceRun(subsystem); });
    if (const WorkItemPtr late = call.timedOut() ? posted.lock() : nullptr) late->finish();
    return outcome;
}

}  // namespace ksr
