#include "dss/subsystem.h"

#include "client/lifecycle.h"
#include "dss/operations.h"

namespace ksr {
namespace {

constexpr Millis kServiceBudget = 500;
constexpr Millis kWorkerStopTimeout = 25000;

void dssServiceThread(DssSubsystem& subsystem) {
    while (!subsystem.stopping) {
        subsystem.workEvent->wait(kForever);
        if (!subsystem.stopping) palGuarded([&] { dssServiceRun(subsystem); });
    }
    subsystem.workerStopped.set();
}

bool stopWorker(DssSubsystem& subsystem) {
    if (!subsystem.worker.joinable()) return true;
    subsystem.stopping = true;
    subsystem.workEvent->set();
    if (subsystem.workerStopped.wait(kWorkerStopTimeout) != PAL_STATUS_SUCCESS) return false;
    subsystem.worker.join();
    return true;
}

}  // namespace

std::shared_ptr<DssSubsystem> dssSubsystemCreate() {
    const auto subsystem = std::make_shared<DssSubsystem>();
    palTolerate(palGuarded([&] { subsystem->worker = std::thread([subsystem] { dssServiceThread(*subsystem); }); }));
    subsystem->hasWorker = subsystem->worker.joinable();
    return subsystem;
}

PalStatus dssSubsystemOpen(KsrSystem& system, DssSubsystem& subsystem) {
    PAL_TRY_ASSIGN(subsystem.systemClient, ksrClientCreateSys(system));
    // Shut-down destroys the listed clients first, and their databases need this one's sensors in order to close.
    system.clients.remove(*subsystem.systemClient);
    return PAL_STATUS_SUCCESS;
}

PalStatus dssSubsystemDestroy(DssSubsystem& subsystem) {
    subsystem.queue.close();
    if (!stopWorker(subsystem)) return palFail(PAL_STATUS_SHUTDOWN_FAILED);

    const std::lock_guard pass(subsystem.serviceMutex);
    for (const DatabasePtr& database : std::vector(subsystem.databases)) palTolerate(dssObjectClose(*database));
    if (const ClientPtr client = std::move(subsystem.systemClient)) palTolerate(ksrClientDestroyInternal(client));
    return PAL_STATUS_SUCCESS;
}

void dssServiceRun(DssSubsystem& subsystem) {
    const std::lock_guard pass(subsystem.serviceMutex);
    palWorkItemRunEach(subsystem.queue, kServiceBudget);
    if (!subsystem.queue.empty()) subsystem.queue.wake();
}

void dssPost(DssSubsystem& subsystem, DssWorkId id, std::function<void()> work) {
    palWorkItemQueue(subsystem.queue, makeWorkItem(id, std::move(work)));
    if (!subsystem.hasWorker) dssServiceRun(subsystem);
}

}  // namespace ksr
