// The system object: what start-up builds and everything else hangs from.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core/owned_list.h"
#include "ksr/system.h"
#include "pal/work_item.h"

namespace ksr {

struct KsrClient;
class ServicePump;

// The subsystems are built on this layer, which only holds them for those who know what they are.
struct ScsSubsystem;
struct ImageDataSubsystem;
struct MatcherSubsystem;
struct DssSubsystem;

// The work of the system's own queue.
enum class KsrWorkType : uint32_t {
    ClientCreate = 0,
    ClientDestroy = 1,
    SensorOpen = 2,
    SensorClose = 3,
    SensorRebind = 4,
    UpdateEfiImage = 5,
    KeyBlockErase = 6,
    TakeOwnership = 7,
    ResetOwner = 9,
    PrepareSuspend = 10,
    PrepareResume = 11,
    SensorVersion = 12,
};

}  // namespace ksr

// Every client shares ownership of it, so a call that shut-down overtakes finds stopped services, not freed memory.
// Start-up sets the plain members before any other thread can see them, and nothing changes them afterwards.
struct KsrSystem final : ksr::Service, std::enable_shared_from_this<KsrSystem> {
    explicit KsrSystem(uint32_t startupFlags);
    ~KsrSystem() override;

    // The visit to `apiQueue`.
    ksr::ServiceVisit run(ksr::Millis budget) override { return palWorkItemRunEach(apiQueue, budget); }

    bool hasServiceThread() const { return (flags & KSR_STARTUP_NO_SERVICE_THREAD) == 0; }

    const uint32_t flags;  // KsrStartupFlags
    bool suspendWorkaround = false;
    // Set as shut-down begins: from then on every call on the system or one of its clients fails at once.
    std::atomic<bool> stopping = false;

    // Shared by the queues of all pumped services. Set at first, so that the service thread begins with a pass.
    const std::shared_ptr<ksr::PalEvent> wakeEvent;
    // Held during each visit of the pump. Without a service thread, whoever runs a service must hold it.
    const std::shared_ptr<std::recursive_mutex> pumpMutex;
    const std::unique_ptr<ksr::ServicePump> pump;

    ksr::WorkItemQueue apiQueue;
    ksr::OwnedList<ksr::KsrClient> clients;

    std::shared_ptr<ksr::ScsSubsystem> scs;
    std::shared_ptr<ksr::ImageDataSubsystem> ids;
    std::shared_ptr<ksr::MatcherSubsystem> mss;
    std::shared_ptr<ksr::DssSubsystem> dss;
};
