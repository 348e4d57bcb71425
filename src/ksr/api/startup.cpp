#include "ksr/api/startup.h"

#include "client/lifecycle.h"
#include "core/pump.h"
#include "dss/sensor_medium.h"
#include "dss/subsystem.h"
#include "ids/subsystem.h"
#include "mss/subsystem.h"
#include "pal/platform.h"
#include "pal/settings.h"
#include "scs/subsystem.h"

namespace ksr {
namespace {

constexpr DwordSetting kSuspendWorkaround{kRootKey, "WINXP_SYS_SUSPEND_WORKAROUND", 0};
constexpr Millis kThreadStopTimeout = 25000;

std::mutex transitionMutex;  // one start-up or shut-down at a time
std::mutex runningMutex;
// A system whose start-up failed and whose threads did not stop in time to be taken down. Nobody else knows it, so the
// next start-up goes on with its take-down. Under transitionMutex.
std::shared_ptr<KsrSystem> leftover;
// Never destroyed at exit: a program may end without shutting down, with the library's threads still running.
std::shared_ptr<KsrSystem>* running = nullptr;

void setRunning(std::shared_ptr<KsrSystem> system) {
    const std::lock_guard lock(runningMutex);
    delete std::exchange(running, system ? new std::shared_ptr(std::move(system)) : nullptr);
}

Result<ScsStartupParams> readStartupTags(std::span<const KsrStartupEntry> tags) {
    ScsStartupParams params;
    for (const auto& [tag, value] : tags) {
        const auto word = [&] { return value ? *static_cast<const uint32_t*>(value) : 0; };
        void* const function = const_cast<void*>(value);
        switch (tag) {
            case KSR_STARTUP_END: return params;
            case KSR_STARTUP_SWIPE_SPEED: params.swipeSpeed = word(); break;
            case KSR_STARTUP_SO_CLOCK: params.soClock = word(); break;
            case KSR_STARTUP_FLEX_ID: params.flexId = word(); break;
            case KSR_STARTUP_SIGN_CALLBACK: params.sign = reinterpret_cast<ScsSignCallback>(function); break;
            case KSR_STARTUP_PUBLIC_KEY_CALLBACK:
                params.publicKey = reinterpret_cast<ScsPublicKeyCallback>(function);
                break;
            default: return palFail(PAL_STATUS_INVALID_PARAMETER);
        }
    }
    return params;
}

// In the order in which they stand on each other; the pump visits them in the same order.
PalStatus createSubsystems(KsrSystem& system, const ScsStartupParams& params) {
    PAL_TRY_ASSIGN(system.scs, scsSubsystemCreate(system.wakeEvent, *system.pumpMutex, system.flags, params));
    system.pump->add(*system.scs);
    if (palStartupHookRun() != 0) return palFail(PAL_STATUS_VERIFY_FAILED);

    system.ids = idsSubsystemCreate(system.wakeEvent, *system.scs);
    system.pump->add(*system.ids);
    system.mss = mssSubsystemCreate(system.wakeEvent);
    system.pump->add(*system.mss);
    system.dss = dssSubsystemCreate();
    system.dss->bindSensor = dssBindSensor;

    system.suspendWorkaround = kSuspendWorkaround.read() != 0;
    return PAL_STATUS_SUCCESS;
}

PalStatus startServices(KsrSystem& system) {
    if (system.hasServiceThread()) {
        PAL_TRY(system.pump->startThread((system.flags & KSR_STARTUP_EAGER_SERVICE_THREAD) != 0));
        scsSubsystemSetThreadEvents(*system.scs, system.pump->threadId());
    }
    return dssSubsystemOpen(system, *system.dss);
}

// A client that cannot finish closing still lets go of its resources, which hold it in turn.
void abandonClients(KsrSystem& system) {
    for (const ClientPtr& client : system.clients.abandon()) {
        client->closing = true;
        client->listeners.silenceAll();
        client->matchers.abandon();
        client->databases.abandon();
        client->sensors.abandon();
    }
}

// Whether the caller is in a callback: an event callback on any thread, among them the replay of the sensors that are
// there to a new client callback, or work of a service. Without a service thread, sensor control also calls back
// outside any visit.
bool isCalledBack(KsrSystem& system) {
    if (ksrIsInCallback() || system.pump->isVisiting()) return true;
    const std::unique_lock pumping(*system.pumpMutex, std::try_to_lock);
    return pumping && system.scs && system.scs->entered;
}

// Takes down as much as was built. Nothing is freed under a thread that does not stop: a later call goes on from there.
PalStatus takeDown(KsrSystem& system) {
    system.stopping = true;
    ksrClientDestroyAll(system, system.clients.seal());
    if (system.dss) PAL_TRY(dssSubsystemDestroy(*system.dss));
    if (!system.pump->stop(kThreadStopTimeout)) return palFail(PAL_STATUS_SHUTDOWN_FAILED);
    system.apiQueue.close();  // cancels a pending key-block erase
    if (system.scs) scsSubsystemSetThreadEvents(*system.scs, {});

    if (system.ids) idsSubsystemDestroy(*system.ids);
    const bool clean = !system.scs || scsSubsystemDestroy(*system.scs) == PAL_STATUS_SUCCESS;
    if (system.mss) mssSubsystemDestroy(*system.mss);

    abandonClients(system);
    ksrSafeFree();
    setRunning(nullptr);
    palTraceStop();
    return clean ? PAL_STATUS_SUCCESS : PAL_STATUS_SHUTDOWN_FAILED;
}

// The system, also while it is being shut down.
Result<std::shared_ptr<KsrSystem>> findSystem(const KsrSystem* system) {
    const std::lock_guard lock(runningMutex);
    if (!running || running->get() != system) return palFail(KSR_STATUS_NO_SYSTEM);
    return *running;
}

}  // namespace

Result<std::shared_ptr<KsrSystem>> ksrRunningSystem(const KsrSystem* system) {
    PAL_TRY_ASSIGN(std::shared_ptr<KsrSystem> found, findSystem(system));
    if (found->stopping) return palFail(KSR_STATUS_NO_SYSTEM);
    return found;
}

Result<KsrSystem*> ksrStartupInternal(uint32_t flags, std::span<const KsrStartupEntry> tags) {
    PAL_TRY_ASSIGN(const ScsStartupParams params, readStartupTags(tags));
    const std::lock_guard transition(transitionMutex);
    if (leftover) {
        PAL_TRY(takeDown(*leftover));
        leftover.reset();
    }
    const auto system = std::make_shared<KsrSystem>(flags);
    PAL_TRY(ksrSafeInit());

    const PalStatus status = palGuarded([&] {
        palTraceStart();
        setRunning(system);
        PAL_TRY(createSubsystems(*system, params));
        return startServices(*system);
    });
    if (status == PAL_STATUS_SUCCESS) return system.get();
    palTolerate(takeDown(*system));
    if (findSystem(system.get()).ok()) leftover = system;
    return status;
}

PalStatus ksrShutdownInternal(const KsrSystem* handle) {
    if (const auto system = findSystem(handle); system.ok() && isCalledBack(**system)) {
        return palFail(PAL_STATUS_SHUTDOWN_FAILED);  // it would free what its own caller is using
    }
    const std::lock_guard transition(transitionMutex);
    if (!handle) palTraceStop();
    PAL_TRY_ASSIGN(const auto system, findSystem(handle));
    return takeDown(*system);
}

}  // namespace ksr
